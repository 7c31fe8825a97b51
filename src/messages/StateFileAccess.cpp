#include "messages/StateFileAccess.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "config/DiagnosticLog.h"
#include "config/IniFileCheck.h"
#include "messages/StateFilePlace.h"
#include "messages/StateMergeLock.h"

namespace {
const char kDamagedSuffix[] = ".damaged-";
// Not Qt's own "<file>.lock", which QSettings takes inside every sync.
const char kMergeLockSuffix[] = ".merge.lock";
// A merge waits at most this long for another host's.
constexpr int kLockWaitMs = 2000;
}

bool KnownStateFiles::Stamp::operator==(const Stamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size
        && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<KnownStateFiles::Stamp> KnownStateFiles::stampOf(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool KnownStateFiles::isSafeToRead(const QString &path)
{
    const std::optional<Stamp> stamp = stampOf(path);
    if (stamp && m_stamps.value(path) == *stamp)
        return true;
    if (!IniFileCheck::IsSafeToRead(path))
        return false;
    if (stamp)
        m_stamps.insert(path, *stamp);
    return true;
}

void KnownStateFiles::noteWritten(const QString &path)
{
    if (const std::optional<Stamp> stamp = stampOf(path))
        m_stamps.insert(path, *stamp);
}

StateFileAccess::StateFileAccess(const QString &path, KnownStateFiles &known)
    : m_strPath(path)
    , m_known(known)
{
}

StateFileAccess::~StateFileAccess()
{
    if (!m_settings)
        return;
    m_settings.reset();
    m_known.noteWritten(m_strPath);
}

void StateFileAccess::lockAcrossProcesses()
{
    // Prepared first: the lock file goes into the data folder only once it is known to be ours.
    if (m_pProcessLock || m_bOpened || !prepare())
        return;
    QDir().mkpath(QFileInfo(m_strPath).absolutePath());
    auto lock = std::make_unique<StateMergeLock>();
    // Better a merge that may race than a mark never written.
    if (lock->tryLock(m_strPath + QLatin1String(kMergeLockSuffix), kLockWaitMs))
        m_pProcessLock = std::move(lock);
}

QSettings *StateFileAccess::settings()
{
    if (!m_bOpened) {
        m_bOpened = true;
        if (prepare())
            m_settings.emplace(m_strPath, QSettings::IniFormat);
    }
    return m_settings ? &*m_settings : nullptr;
}

void StateFileAccess::sync()
{
    if (!m_settings)
        return;
    m_settings->sync();
    m_known.noteWritten(m_strPath);
}

// Once per job; a damaged file is moved aside so that the state starts afresh.
bool StateFileAccess::prepare()
{
    if (!m_optPrepared)
        m_optPrepared = moveAsideIfUnusable();
    return *m_optPrepared;
}

bool StateFileAccess::moveAsideIfUnusable()
{
    // Before anything opens it: a FIFO in its place would block the opener for ever.
    if (!StateFilePlace::MakeUsable(m_strPath))
        return false;
    if (m_known.isSafeToRead(m_strPath))
        return true;
    const QString aside = m_strPath + QLatin1String(kDamagedSuffix)
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    if (!QFile::rename(m_strPath, aside))
        return m_known.isSafeToRead(m_strPath);
    mcWarning() << "message center: damaged state file moved to" << aside;
    return true;
}
