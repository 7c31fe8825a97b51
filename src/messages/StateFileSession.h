#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QSettings>

class StateMergeLock;
class QString;

/**
 * One use of the state file: the file's QSettings, alive only while this object holds
 * StateFile::LockForUse(), so that uses from different threads never interleave. A
 * read-merge-write also holds a lock file beside the state file, so that hosts sharing
 * one work directory never write over each other's merge.
 */
class StateFileSession
{
public:
    enum Preparation {
        /// Moves a damaged file aside first (StateFile::PrepareForUse()).
        PrepareFile,
        /// The caller prepared the file earlier in the same piece of work.
        AlreadyPrepared,
    };
    enum Scope {
        /// Ordered against this process's other uses.
        ThisProcess,
        /// Ordered against every process's merges as well.
        AllProcesses,
    };

    explicit StateFileSession(const QString &path, Preparation preparation = PrepareFile,
                              Scope scope = ThisProcess);
    ~StateFileSession();

    Q_DISABLE_COPY(StateFileSession)

    /// False when the file still cannot be used; settings() must not be called then.
    bool isOpen() const { return m_settings.has_value(); }
    QSettings &settings() { return *m_settings; }

private:
    std::unique_lock<std::mutex> m_lock;
    // Taken inside this process's lock, so no two threads of one process ever wait on it.
    std::unique_ptr<StateMergeLock> m_processLock;
    // Declared after the locks so that it is written and gone before they are released.
    std::optional<QSettings> m_settings;
};
