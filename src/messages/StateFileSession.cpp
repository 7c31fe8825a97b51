#include "messages/StateFileSession.h"

#include <QDir>
#include <QFileInfo>

#include "messages/StateFile.h"
#include "messages/StateMergeLock.h"

namespace {
// Not Qt's own "<file>.lock", which QSettings takes inside every sync.
const char kMergeLockSuffix[] = ".merge.lock";
// The writer waits at most this long for another host's merge.
constexpr int kLockWaitMs = 2000;

// Null when the lock could not be taken: better a merge that may race than a mark never written.
std::unique_ptr<StateMergeLock> lockAcrossProcesses(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<StateMergeLock>();
    if (!lock->tryLock(path + QLatin1String(kMergeLockSuffix), kLockWaitMs))
        return nullptr;
    return lock;
}
}

StateFileSession::StateFileSession(const QString &path, Preparation preparation, Scope scope)
    : m_lock(StateFile::LockForUse())
{
    // Prepared first: the lock file goes into the data folder only once it is known to be ours.
    if (preparation == PrepareFile && !StateFile::PrepareForUse(path))
        return;
    if (scope == AllProcesses)
        m_processLock = lockAcrossProcesses(path);
    m_settings.emplace(path, QSettings::IniFormat);
}

StateFileSession::~StateFileSession()
{
    if (!m_settings)
        return;
    const QString path = m_settings->fileName();
    m_settings.reset();
    StateFile::NoteWritten(path);
}
