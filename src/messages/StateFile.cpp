#include "messages/StateFile.h"

#include <sys/stat.h>

#include <charconv>

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMetaType>
#include <QSettings>
#include <QStringRef>
#include <QVector>

#include "config/DiagnosticLog.h"
#include "config/IniFileCheck.h"
#include "messages/StateFilePlace.h"
#include "messages/StateFileSession.h"

namespace {
const char kIntListTypeName[] = "QList<int>";
const char kDamagedSuffix[] = ".damaged-";
const char kReceivedSeparator = '_';
// Two signed 32-bit numbers, an unsigned one, and a separator after each.
constexpr int kReceivedEntryMaxChars = 11 + 10 + 11 + 3;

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
        if (stream.status() != QDataStream::Ok)
            break;
        list.append(value);
    }
}

// The identity of a file's bytes as far as the file system tells without reading them.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};

    bool operator==(const FileStamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// Files found safe or written by this process, so that an unchanged file is not read and
// checked whole before each use: the state file grows with every receipt. Under LockForUse().
QHash<QString, FileStamp> &knownSafe()
{
    static QHash<QString, FileStamp> stamps;
    return stamps;
}

bool isSafeToRead(const QString &path)
{
    const std::optional<FileStamp> stamp = stampOf(path);
    if (stamp && knownSafe().value(path) == *stamp)
        return true;
    if (!IniFileCheck::IsSafeToRead(path))
        return false;
    if (stamp)
        knownSafe().insert(path, *stamp);
    return true;
}
}

QVariant ReadIniValue(const QString &path, const QString &group, const QString &key, const QVariant &defaultValue)
{
    const auto lock = StateFile::LockForUse();
    if (!StateFilePlace::MakeUsable(path) || !isSafeToRead(path))
        return defaultValue;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(group);
    const QVariant value = settings.value(key, defaultValue);
    settings.endGroup();
    return value;
}

namespace StateFile {

bool PrepareForUse(const QString &path)
{
    // Before anything opens it: a FIFO in its place would block the opener for ever.
    if (!StateFilePlace::MakeUsable(path))
        return false;
    if (isSafeToRead(path))
        return true;
    const QString aside = path + QLatin1String(kDamagedSuffix)
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    if (!QFile::rename(path, aside)) {
        // Another thread may have moved it already.
        return isSafeToRead(path);
    }
    mcWarning() << "message center: damaged state file moved to" << aside;
    return true;
}

void NoteWritten(const QString &path)
{
    if (const std::optional<FileStamp> stamp = stampOf(path))
        knownSafe().insert(path, *stamp);
}

std::unique_lock<std::mutex> LockForUse()
{
    static std::mutex mutex;
    return std::unique_lock<std::mutex>(mutex);
}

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
        const std::to_chars_result result = std::to_chars(at, end - 1, value);
        *result.ptr = kReceivedSeparator;
        return result.ptr + 1;
    };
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
    return STReceivedMsgInfo{parts.at(0).toInt(nullptr, 10), parts.at(2).toInt(nullptr, 10),
                             parts.at(1).toUInt(nullptr, 10)};
}

void LoadReceivedMsgInfo(QList<STReceivedMsgInfo> &list, QSettings &settings, const QString &group, const QString &key)
{
    settings.beginGroup(group);
    if (settings.allKeys().contains(key, Qt::CaseSensitive)) {
        const QStringList entries = settings.value(key).toStringList();
        for (const QString &entry : entries) {
            if (const auto info = ParseReceived(entry))
                list.append(*info);
        }
    }
    settings.endGroup();
}

void LoadReceivedLists(const QString &path, const QString &language, const QString &memberKey, bool showDebugInfo,
                       QList<STReceivedMsgInfo> &guest, QList<STReceivedMsgInfo> &member)
{
    guest.clear();
    member.clear();
    StateFileSession session(path);
    if (!session.isOpen())
        return;
    QSettings &settings = session.settings();
    LoadReceivedMsgInfo(guest, settings, kGroupGuestReceived, language);
    if (memberKey.isEmpty())
        return;
    const QString group = MemberReceivedGroup(memberKey);
    if (showDebugInfo)
        mcDebug() << "receiveMsg for member:" << group;
    LoadReceivedMsgInfo(member, settings, group, language);
}

}
