#pragma once

#include <QString>

/// One message as the window shows it. A value type; the window keeps the pictures it
/// downloads for a message itself, for its own life.
struct STMessageInfo
{
    int id;
    int coupon_id;
    int push_message_id;
    QString title;
    QString content;
    QString date_text;
    QString thumbnail_url;
    QString image_url;
    QString open_url;
    uint from_date;
    uint push_date;
    bool is_read = false;
    bool is_pop = false;
    bool is_top = false;
};
