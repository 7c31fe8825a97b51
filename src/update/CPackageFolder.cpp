#include "update/CPackageFolder.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "config/DiagnosticLog.h"

namespace {
const char kPackagesFolder[] = "/packages";
const char kPackageFileFormat[] = "%1/mc_%2.zip";
const char kAsideFormat[] = "%1.aside-%2";
constexpr mode_t kOwnerOnly = S_IRWXU;
// Includes the set-id and sticky bits, so 02700 does not count as owner-only.
constexpr mode_t kModeBits = 07777;

enum class Standing { Missing, OwnFolder, ForeignFolder, Other, Unknown };

// lstat: a link is judged itself, and nothing is opened, so a FIFO cannot block.
Standing StandingOf(const QByteArray &path, struct stat *info)
{
    // Only ENOENT means missing; other failures give Unknown, which Prepare() refuses.
    if (::lstat(path.constData(), info) != 0)
        return errno == ENOENT ? Standing::Missing : Standing::Unknown;
    if (!S_ISDIR(info->st_mode))
        return Standing::Other;
    return info->st_uid == ::geteuid() ? Standing::OwnFolder : Standing::ForeignFolder;
}

bool MoveAside(const QString &folder)
{
    const QString aside = QString::fromLatin1(kAsideFormat).arg(folder).arg(QDateTime::currentMSecsSinceEpoch());
    // The new name has the same parent folder, and a link is renamed itself, not its target.
    return ::rename(QFile::encodeName(folder).constData(), QFile::encodeName(aside).constData()) == 0;
}

bool MakeOwnFolder(const QString &folder)
{
    // Only the parents come from mkpath(); mkdir() gives the last folder its narrow mode from the
    // start.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), kOwnerOnly) == 0 || errno == EEXIST;
}
}

QString CPackageFolder::Path()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1String(kPackagesFolder);
}

QString CPackageFolder::PackagePath(const QString &folder, const QString &version)
{
    // The two-argument arg() replaces both markers in one pass, so a "%2" within the folder name
    // stays untouched.
    return QString::fromLatin1(kPackageFileFormat).arg(folder, version);
}

bool CPackageFolder::Prepare(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info = {};
    Standing standing = StandingOf(path, &info);
    if (standing == Standing::Other) {
        mcWarning() << "update package folder is not a folder, moved aside:" << folder;
        if (!MoveAside(folder))
            return false;
        standing = Standing::Missing;
    }
    if (standing == Standing::Missing) {
        if (!MakeOwnFolder(folder))
            return false;
        // Refreshes info for the mode check and judges a folder that someone else created
        // meanwhile.
        standing = StandingOf(path, &info);
    }
    if (standing != Standing::OwnFolder) {
        mcWarning() << "update package folder is not our own, no package downloaded:" << folder;
        return false;
    }
    // Made by us with the process's umask, or loosened since.
    return (info.st_mode & kModeBits) == kOwnerOnly || ::chmod(path.constData(), kOwnerOnly) == 0;
}
