#include "messages/StateFileSession.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include "messages/StateFile.h"
#include "plugin/DiagnosticLog.h"

namespace {
// Not Qt's own "<file>.lock", which QSettings takes inside every sync.
const char kMergeLockSuffix[] = ".merge.lock";
// A merge of a large state file takes well under a second; a holder silent this long is gone.
constexpr int kStaleLockMs = 10000;
// The GUI thread waits at most this long for another host's merge.
constexpr int kLockWaitMs = 2000;

std::unique_ptr<QLockFile> lockAcrossProcesses(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<QLockFile>(path + QLatin1String(kMergeLockSuffix));
    lock->setStaleLockTime(kStaleLockMs);
    if (!lock->tryLock(kLockWaitMs)) {
        // Better a merge that may race than a mark never written.
        mcWarning() << "message center: the state file's lock could not be taken:" << lock->error();
        return nullptr;
    }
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
