#pragma once

#include <mutex>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "messages/STReceivedMsgInfo.h"

class QSettings;

/// Reads one value of an INI settings file, or the default; holds StateFile::LockForUse().
QVariant ReadIniValue(const QString &path, const QString &group, const QString &key, const QVariant &defaultValue);

/// Groups, keys and value forms of the local state file "version.ini".
namespace StateFile {

inline const QString kGroupMsg = QStringLiteral("msg");
inline const QString kGroupLastOpen = QStringLiteral("lastOpen");
inline const QString kGroupGuestReceived = QStringLiteral("receivedMsg_noMember");
inline const QString kGroupPlugin = QStringLiteral("plugin");
inline const QString kKeyId = QStringLiteral("id");
inline const QString kKeyDate = QStringLiteral("date");
inline const QString kKeyLastChecked = QStringLiteral("last_checked");

/// True when the settings layer may open the state file. A file holding a stored value the
/// settings layer cannot read safely is first moved aside, bytes intact, so that the state
/// starts afresh instead of never being saved again.
bool PrepareForUse(const QString &path);
/// The file as this process just wrote it needs no check before its next use.
void NoteWritten(const QString &path);

/// Held around every use of the state file, from PrepareForUse() until the QSettings on
/// it is gone; StateFileSession holds it for its lifetime. Qt shares one parsed copy of a
/// settings file between the threads that open it; our own lock orders those uses for
/// every checker and keeps one thread's read-merge-write whole against another's write.
std::unique_lock<std::mutex> LockForUse();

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
void LoadReceivedLists(const QString &path, const QString &language, const QString &memberKey, bool showDebugInfo,
                       QList<STReceivedMsgInfo> &guest, QList<STReceivedMsgInfo> &member);

}
