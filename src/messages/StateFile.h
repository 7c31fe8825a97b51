#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "messages/STReceivedMsgInfo.h"

class QSettings;

/// Groups, keys and value forms of the local state file "version.ini".
namespace StateFile {

inline const QString kGroupMsg = QStringLiteral("msg");
inline const QString kGroupLastOpen = QStringLiteral("lastOpen");
inline const QString kGroupGuestReceived = QStringLiteral("receivedMsg_noMember");
inline const QString kGroupPlugin = QStringLiteral("plugin");
inline const QString kKeyId = QStringLiteral("id");
inline const QString kKeyDate = QStringLiteral("date");
inline const QString kKeyLastChecked = QStringLiteral("last_checked");

/// "id" for no member, else "id_<member>"; with readers' pattern an empty member reads "id_".
QString MemberIdKey(const QString &memberKey);
/// "receivedMsg_<member>".
QString MemberReceivedGroup(const QString &memberKey);

/// Registers "QList<int>" with its stream operators so settings can store it. Idempotent.
void RegisterIntListType();
QVariant IntListValue(const QList<int> &ids);
/// A missing key, another type or a value that does not convert gives an empty list.
QList<int> ReadIntList(const QSettings &settings, const QString &key);

/// "id_time_push".
QString FormatReceived(const STReceivedMsgInfo &info);
QStringList FormatReceivedList(const QList<STReceivedMsgInfo> &list);
/// Empty when the entry is empty or has not exactly three parts.
std::optional<STReceivedMsgInfo> ParseReceived(const QString &entry);
/// Appends the entries stored in group/key to the list, in file order.
void LoadReceivedMsgInfo(QList<STReceivedMsgInfo> &list, QSettings &settings, const QString &group, const QString &key);
/// Replaces both lists with the guest's and, when there is a member, the member's
/// entries in the language; logs the member's group when showDebugInfo is set.
void LoadReceivedLists(QSettings &settings, const QString &language, const QString &memberKey, bool showDebugInfo,
                       QList<STReceivedMsgInfo> &guest, QList<STReceivedMsgInfo> &member);

/// How a read-id merge orders the ids.
enum class MergeOrder {
    /// The given ids first, then those only the file had.
    GivenFirst,
    /// The file's ids first, then the given ones it lacked: the given list extends the one
    /// an earlier merge of this process wrote, which the file still holds.
    StoredFirst,
};
/// Stores under "msg"/key the given ids merged with the stored ones, never fewer than
/// were stored, and returns the list written.
QList<int> MergeReadIds(QSettings &settings, const QString &key, const QList<int> &ids, MergeOrder order);

}
