#pragma once

#include <QtGlobal>

/// One message this machine received earlier for the current user and language.
struct STReceivedMsgInfo
{
    int id;
    int push_message_id;
    uint receive_time;
};
