#include "messages/StateFilePlace.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "config/DiagnosticLog.h"

namespace {
const char kAsideSuffix[] = ".moved-aside-";

enum class Entry { Absent, Ours, Foreign };

bool ownedByUs(const struct stat &info)
{
    // A privileged host gives the file to the console user after every write.
    const uid_t self = ::geteuid();
    return self == 0 || info.st_uid == self;
}

Entry lookAt(const QString &path, bool wantFolder)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? Entry::Absent : Entry::Foreign;
    if (wantFolder)
        return S_ISDIR(info.st_mode) && ownedByUs(info) ? Entry::Ours : Entry::Foreign;
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && ownedByUs(info) ? Entry::Ours : Entry::Foreign;
}

// Renamed, not removed: what stood there may be the user's, and stays theirs to look at.
bool moveAside(const QString &path)
{
    const QString aside = path + QLatin1String(kAsideSuffix)
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    const bool moved = ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
    if (moved)
        mcWarning() << "message center: not a file or folder of our own, moved aside:" << path << "->" << aside;
    return moved;
}

bool moveAsideIfForeign(const QString &path, bool wantFolder)
{
    return lookAt(path, wantFolder) != Entry::Foreign || moveAside(path);
}

bool makeEntryUsable(const QString &path, bool wantFolder)
{
    if (moveAsideIfForeign(path, wantFolder))
        return true;
    // Warned once per path: the refusal repeats on every use of the state file. Callers
    // hold StateFile::LockForUse().
    static QStringList s_refused;
    if (!s_refused.contains(path)) {
        s_refused << path;
        mcWarning() << "message center: not a file or folder of our own, not used:" << path;
    }
    return false;
}
}

bool StateFilePlace::MakeUsable(const QString &path)
{
    const QFileInfo file(path);
    const QString dataFolder = file.absolutePath();
    // The folder above the data folder is the plug-in's too; a link there leads the data folder elsewhere.
    const QString parentFolder = QFileInfo(dataFolder).absolutePath();
    struct stat info{};
    if (::lstat(QFile::encodeName(parentFolder).constData(), &info) == 0 && S_ISLNK(info.st_mode)
        && !makeEntryUsable(parentFolder, true)) {
        return false;
    }
    return makeEntryUsable(dataFolder, true) && makeEntryUsable(path, false);
}

bool StateFilePlace::MoveAsideIfForeign(const QString &path)
{
    return moveAsideIfForeign(path, false);
}
