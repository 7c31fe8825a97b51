/*
 * Freezes a folder in two steps, each judged by really trying to create a file: first the mode,
 * then chattr's immutable attribute if the mode did not help. The outcome is kept in m_bFrozen,
 * with m_strReason filled on failure, and the destructor undoes whichever steps were taken.
 */
#include "FrozenFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace mctest {

namespace {
const char kChattr[] = "chattr";
const char kProbeName[] = ".frozen-probe";
constexpr int kChattrTimeoutMs = 10000;
constexpr QFile::Permissions kReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions kWritableFolder = kReadOnlyFolder | QFile::WriteOwner;
} // namespace

FrozenFolder::FrozenFolder(const QString &path)
    : m_strPath(path)
{
    if (!QFile::setPermissions(path, kReadOnlyFolder)) {
        m_strReason = QStringLiteral("chmod failed");
        return;
    }
    if (refusesNewFiles()) {
        m_bFrozen = true;
        return;
    }
    if (QStandardPaths::findExecutable(QLatin1String(kChattr)).isEmpty()) {
        m_strReason = QStringLiteral("mode 0555 does not stop this user and chattr is not installed");
        return;
    }
    m_bImmutable = runChattr(QStringLiteral("+i"));
    // The two flags are kept apart: the attribute may be set while the probe still succeeds, and
    // the destructor must clear it even then.
    m_bFrozen = m_bImmutable && refusesNewFiles();
    if (!m_bFrozen)
        m_strReason = QStringLiteral("mode 0555 does not stop this user and the file system refuses chattr +i");
}

FrozenFolder::~FrozenFolder()
{
    if (m_bImmutable)
        runChattr(QStringLiteral("-i"));
    // This has to follow the chattr call, because the mode of an immutable folder cannot be
    // changed. The folder is left at mode 0755.
    QFile::setPermissions(m_strPath, kWritableFolder);
}

// Asks the file system instead of reading the mode bits, since root passes those. A probe that
// does get created is removed again, so the folder's contents do not change.
bool FrozenFolder::refusesNewFiles() const
{
    QFile probe(QDir(m_strPath).filePath(QLatin1String(kProbeName)));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.close();
    probe.remove();
    return false;
}

bool FrozenFolder::runChattr(const QString &flag) const
{
    QProcess process;
    process.start(QLatin1String(kChattr), {flag, m_strPath});
    // A chattr that is missing, times out, crashes or exits with a non-zero code counts as a
    // refusal.
    return process.waitForFinished(kChattrTimeoutMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace mctest
