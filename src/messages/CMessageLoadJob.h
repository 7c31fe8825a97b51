#pragma once

#include <optional>
#include <vector>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include "messages/LoadSnapshot.h"

class CStateStore;
class SyncHttpClient;

/**
 * Turns a message list reply into a message list, on the worker thread: records fresh
 * messages as received, fetches earlier ones by id, loads the read state, notes newness
 * and sorts. It works on its own copies of the manager's lists (from the snapshot) and
 * hands them back through TakeResult(); it reads and writes the state file through the
 * snapshot's store, waiting for each answer on the worker thread.
 */
class CMessageLoadJob
{
public:
    CMessageLoadJob(const LoadSnapshot &snapshot, SyncHttpClient *http);

    CMessageLoadJob(const CMessageLoadJob &) = delete;
    CMessageLoadJob &operator=(const CMessageLoadJob &) = delete;

    void ParseMessageItem(const QJsonObject &reply);
    bool CheckMsgIsNew(int id);
    LoadResult TakeResult();

    /// The order the list is kept in: by receive time, then effective time, as signed values.
    static bool MessageOrder(const STMessageInfo &a, const STMessageInfo &b);
    /// One record from a message object of either reply; every member is read as text.
    static STMessageInfo BuildMessageInfo(const QJsonObject &object, int id, int pushId, uint fromDate,
                                          const QString &dateText, bool isRead);

private:
    using IdPair = QPair<int, int>;

    /// A received list with hash lookups; the list keeps the file's order.
    struct ReceivedIndex
    {
        explicit ReceivedIndex(QList<STReceivedMsgInfo> &list);
        bool AddReceivedMsgInfo(const STReceivedMsgInfo &info);

        QList<STReceivedMsgInfo> &list;
        QSet<IdPair> pairs;
        QHash<int, QList<int>> positions;
        bool changed = false;
    };

    /// Appends the messages received earlier; one the server returns under a pair never
    /// received, nor its id, is recorded in target as received now.
    void GetMsgByMsgId(const QList<STReceivedMsgInfo> &received, QList<int> &shownIds, ReceivedIndex &target);
    void LoadReadIds();
    void WriteState(const ReceivedIndex &index, const QList<int> &shownIds) const;
    QList<int> ReadStoredIds(const QString &group) const;
    QString DateText(uint seconds);
    void AppendMessage(const QJsonObject &object, int id, int pushId, uint fromDate, QList<int> &shownIds);

    const LoadSnapshot &m_snapshot;
    SyncHttpClient *m_pHttp;

    std::vector<STMessageInfo> m_vecMessages;
    QList<int> m_listReadMsgIds;
    QSet<int> m_setReadMsgIds;
    QList<STReceivedMsgInfo> m_listGuestReceived;
    QList<STReceivedMsgInfo> m_listMemberReceived;
    bool m_bHasNewMessage;
    // False once the fetch by id failed: the earlier messages are missing from the list.
    bool m_bListComplete = true;
    std::optional<QSet<int>> m_lastOpenIds;
    QSet<int> m_setShownIds;
    const QString m_strDateFormat;
    QHash<uint, QString> m_mapDateTexts;
};
