/*
 * Turns read-id lists and receipt lists into the values kept in the state file and back. Id lists
 * travel as a QVariant with stream operators registered here, so both the reading and the writing
 * path register the type before they touch a value. Receipts are stored as string lists, one entry
 * per receipt, under a group for the guest or the member and a key for the language. The functions
 * work on a QSettings the caller opened, leave its group as they found it and never sync it.
 */
#include "messages/StateFile.h"

#include <charconv>

#include <QDataStream>
#include <QMetaType>
#include <QSet>
#include <QSettings>
#include <QStringRef>
#include <QVector>

#include "config/DiagnosticLog.h"

namespace {
// QVariant streams a custom type under its registered name, so this text is part of the file
// format: with another name, lists already stored could no longer be read.
const char kIntListTypeName[] = "QList<int>";
const char kReceivedSeparator = '_';
// Two signed 32-bit numbers, an unsigned one, and a separator after each.
constexpr int kReceivedEntryMaxChars = 11 + 10 + 11 + 3;

// The layout, a 32-bit count and then each value in 32 bits, must stay in step with loadIntList().
void saveIntList(QDataStream &stream, const void *data)
{
    const auto &list = *static_cast<const QList<int> *>(data);
    stream << quint32(list.size());
    for (int value : list)
        stream << qint32(value);
}

// Reads element by element and stops where the data ends, so a damaged count in a
// state file can neither allocate huge memory nor invent values.
void loadIntList(QDataStream &stream, void *data)
{
    auto &list = *static_cast<QList<int> *>(data);
    list.clear();
    quint32 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count && !stream.atEnd(); ++i) {
        qint32 value = 0;
        stream >> value;
        // A value cut short is dropped: with a count of 3 but data for two and a half values, the
        // list ends up with two.
        if (stream.status() != QDataStream::Ok)
            break;
        list.append(value);
    }
}

// Appends the ids not known yet, in their order.
void appendMissing(QList<int> &list, QSet<int> &known, const QList<int> &ids)
{
    for (int id : ids) {
        if (!known.contains(id)) {
            // Recorded at once, so an id repeated within ids is appended a single time.
            known.insert(id);
            list.append(id);
        }
    }
}
}

namespace StateFile {

QString MemberIdKey(const QString &memberKey)
{
    return memberKey.isEmpty() ? kKeyId : QStringLiteral("id_%1").arg(memberKey);
}

QString MemberReceivedGroup(const QString &memberKey)
{
    return QStringLiteral("%1_%2").arg(QStringLiteral("receivedMsg"), memberKey);
}

void RegisterIntListType()
{
    // The static's initializer runs once, even when several threads arrive together; later calls
    // cost next to nothing.
    static const int typeId = [] {
        const int id = qRegisterMetaType<QList<int>>(kIntListTypeName);
        QMetaType::registerStreamOperators(id, saveIntList, loadIntList);
        return id;
    }();
    Q_UNUSED(typeId);
}

QVariant IntListValue(const QList<int> &ids)
{
    RegisterIntListType();
    return QVariant::fromValue(ids);
}

QList<int> ReadIntList(const QSettings &settings, const QString &key)
{
    // Must come before value(): decoding the stored variant needs the stream operators.
    RegisterIntListType();
    QVariant value = settings.value(key);
    const int listType = qMetaTypeId<QList<int>>();
    if (value.userType() == listType)
        return value.value<QList<int>>();
    if (!value.isValid() || !value.convert(listType))
        return {};
    return value.value<QList<int>>();
}

// "%1_%2_%3" in decimal; formatted by hand because the lists hold every receipt ever made.
QString FormatReceived(const STReceivedMsgInfo &info)
{
    char text[kReceivedEntryMaxChars];
    char *const end = text + sizeof(text);
    const auto put = [end](char *at, auto value) {
        // The limit of end - 1 keeps one char free for the separator, even after the longest last
        // number.
        const std::to_chars_result result = std::to_chars(at, end - 1, value);
        *result.ptr = kReceivedSeparator;
        return result.ptr + 1;
    };
    // The innermost call runs first, giving "7_1700000000_42_" for id 7, time 1700000000 and push
    // id 42; the length passed below leaves out the last separator.
    char *at = put(put(put(text, info.id), info.receive_time), info.push_message_id);
    return QString::fromLatin1(text, int(at - text - 1));
}

QStringList FormatReceivedList(const QList<STReceivedMsgInfo> &list)
{
    QStringList entries;
    entries.reserve(list.size());
    for (const STReceivedMsgInfo &info : list)
        entries.append(FormatReceived(info));
    return entries;
}

std::optional<STReceivedMsgInfo> ParseReceived(const QString &entry)
{
    if (entry.isEmpty())
        return std::nullopt;
    // References into the entry: the lists hold every receipt ever made, read on each load.
    const QVector<QStringRef> parts =
        entry.splitRef(QLatin1Char(kReceivedSeparator), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 3)
        return std::nullopt;
    // The file has the time second, the struct has it last, hence parts 0, 2, 1. A part that is
    // not a number becomes 0 and does not reject the entry.
    return STReceivedMsgInfo{parts.at(0).toInt(nullptr, 10), parts.at(2).toInt(nullptr, 10),
                             parts.at(1).toUInt(nullptr, 10)};
}

void LoadReceivedMsgInfo(QList<STReceivedMsgInfo> &list, QSettings &settings, const QString &group, const QString &key)
{
    settings.beginGroup(group);
    if (settings.allKeys().contains(key, Qt::CaseSensitive)) {
        // An INI file gives a list of one entry back as a plain string, which toStringList() turns
        // into a list again.
        const QStringList entries = settings.value(key).toStringList();
        for (const QString &entry : entries) {
            if (const auto info = ParseReceived(entry))
                list.append(*info);
        }
    }
    settings.endGroup();
}

void LoadReceivedLists(QSettings &settings, const QString &language, const QString &memberKey, bool showDebugInfo,
                       QList<STReceivedMsgInfo> &guest, QList<STReceivedMsgInfo> &member)
{
    // Cleared before the member check, so that without a member no entries of an earlier one
    // remain.
    guest.clear();
    member.clear();
    LoadReceivedMsgInfo(guest, settings, kGroupGuestReceived, language);
    if (memberKey.isEmpty())
        return;
    const QString group = MemberReceivedGroup(memberKey);
    if (showDebugInfo)
        mcDebug() << "receiveMsg for member:" << group;
    LoadReceivedMsgInfo(member, settings, group, language);
}

// Never shrinks what is stored: a list from a failed or unfinished load is partial.
QList<int> MergeReadIds(QSettings &settings, const QString &key, const QList<int> &ids, MergeOrder order)
{
    settings.beginGroup(kGroupMsg);
    const QList<int> stored = ReadIntList(settings, key);
    // Given 5, 3 and stored 3, 9, GivenFirst yields 5, 3, 9 and StoredFirst yields 3, 9, 5.
    // Duplicates already inside the leading list stay, as only the appended ids are filtered.
    QList<int> merged = order == MergeOrder::GivenFirst ? ids : stored;
    QSet<int> known(merged.cbegin(), merged.cend());
    appendMissing(merged, known, order == MergeOrder::GivenFirst ? stored : ids);
    settings.setValue(key, IntListValue(merged));
    settings.endGroup();
    return merged;
}

}
