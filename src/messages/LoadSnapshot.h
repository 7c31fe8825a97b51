#pragma once

#include <memory>
#include <vector>

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include "messages/LoadState.h"
#include "messages/STMessageInfo.h"
#include "messages/STReceivedMsgInfo.h"

class CStateStore;

/// What a load reads of the manager, copied when the load starts so that the worker
/// never touches the manager's fields.
struct LoadSnapshot
{
    QString msgUrl;
    QString msgByIdUrl;
    QString language;
    int registerState = -1;
    QString installTime;
    QString memberId;
    QString guestUuid;
    QMap<QString, QString> requestHeaders;
    bool showDebugInfo = false;
    QString memberKey;
    QString stateFilePath;
    /// The received lists, or, with loadReceived, read from the state file by the worker.
    QList<STReceivedMsgInfo> guestReceived;
    QList<STReceivedMsgInfo> memberReceived;
    bool loadReceived = false;
    bool hasNewMessage = false;
    /// The owner of the state file: every read and write of the load goes through it,
    /// behind the writes queued before.
    std::shared_ptr<CStateStore> stateStore;
};

/// What a load hands back to the manager's thread.
struct LoadResult
{
    /// Failed when the list reply was not usable: the manager keeps its list.
    int loadState = LoadState::Failed;
    std::vector<STMessageInfo> messages;
    QList<int> readIds;
    /// The member key the read ids were loaded for; empty for a guest not bound to a member.
    QString memberKey;
    /// readIds as a set.
    QSet<int> readIdSet;
    QList<STReceivedMsgInfo> guestReceived;
    QList<STReceivedMsgInfo> memberReceived;
    bool hasNewMessage = false;
    /// False when the fetch by id failed: the messages received earlier are missing.
    bool listComplete = true;
    /// The received lists as the file holds them now, also after a failed load.
    bool receivedLoaded = false;
};
