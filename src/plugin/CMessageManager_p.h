#pragma once

#include <functional>

#include <QList>
#include <QMap>
#include <QString>

#include "messages/STReceivedMsgInfo.h"
#include "plugin/CMessageManager.h"

// Internals of CMessageManager that its tests reach; not part of the host's interface.

namespace LoadWait {

/// The waits of LoadMessage() for a host that is not ready yet. One count for the whole
/// process, never reset by the plug-in: the tenth wait is the last before the host is
/// taken to have no member signed in.
int &RetryCount();

}

/// Test access: the manager's state that only its tests read or change. GUI thread only.
class CMessageManagerTestAccess
{
public:
    CMessageManagerTestAccess() = delete;

    static const QList<int> &readMsgIds(const CMessageManager &m) { return m.m_readMarks.ids(); }
    static const QList<STReceivedMsgInfo> &guestReceived(const CMessageManager &m) { return m.m_listGuestReceived; }
    static const QList<STReceivedMsgInfo> &memberReceived(const CMessageManager &m) { return m.m_listMemberReceived; }
    static int registerState(const CMessageManager &m) { return m.m_nRegisterState; }
    static bool windowOpened(const CMessageManager &m) { return m.m_bWindowOpened; }
    static bool hasNewMessage(const CMessageManager &m) { return m.m_bHasNewMessage; }
    static QString updateUrl(const CMessageManager &m) { return m.m_strUpdateUrl; }
    static QString msgByIdUrl(const CMessageManager &m) { return m.m_strMsgByIdUrl; }
    static QString checkBindMemberUrl(const CMessageManager &m) { return m.m_strCheckBindMemberUrl; }
    static QString installTime(const CMessageManager &m) { return m.m_strInstallTime; }
    static const QMap<QString, QString> &requestHeaders(const CMessageManager &m) { return m.m_mapRequestHeader; }
    static int bindMemberId(const CMessageManager &m) { return m.m_nBindMemberId; }
    /// Waits until the state store has written everything queued so far, and the
    /// manager has taken in what the merges found: the file and the manager as a
    /// synchronous write would have left them.
    static void waitForStateWrites(CMessageManager &m);
    /// Queues a job of the test's own on the state store, behind every earlier write.
    static void queueStateJob(CMessageManager &m, const std::function<void()> &job);
    /// What the window's close writes: the close time and the read ids, queued.
    static void saveCloseState(CMessageManager &m) { m.SaveCloseState(); }
    /// A writable record of the current list; null outside it.
    static STMessageInfo *messageAt(CMessageManager &m, int index)
    {
        return size_t(index) < m.m_vecMessages.size() ? &m.m_vecMessages[size_t(index)] : nullptr;
    }
};
