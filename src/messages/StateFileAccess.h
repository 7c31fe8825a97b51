#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QSettings>
#include <QString>

#include <sys/types.h>
#include <time.h>

class StateMergeLock;

/**
 * Files the state store found safe or wrote itself, so that an unchanged file is not
 * read and checked whole before each job: the state file grows with every receipt.
 * Used on the store's thread only.
 */
class KnownStateFiles
{
public:
    /// True when the file may be read by the settings layer; checks it whole only when it
    /// changed since it was last found safe or written here.
    bool isSafeToRead(const QString &path);
    /// The file as the store just wrote it needs no check before its next use.
    void noteWritten(const QString &path);

private:
    // The identity of a file's bytes as far as the file system tells without reading them.
    struct Stamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};

        bool operator==(const Stamp &other) const;
    };
    static std::optional<Stamp> stampOf(const QString &path);

    QHash<QString, Stamp> m_stamps;
};

/**
 * What one job of the state store gets: the state file, opened for it on the store's
 * thread and written back when the job ends.
 *
 *     if (QSettings *settings = file.settings())
 *         settings->setValue(key, value);
 *
 * A file in an unusable place, or one holding a value the settings layer cannot read
 * safely, is first moved aside (bytes intact), so that the state starts afresh instead of
 * never being saved again; settings() is null when even that failed. A read-merge-write
 * calls lockAcrossProcesses() first, so that hosts sharing one work directory never write
 * over each other's merge.
 */
class StateFileAccess
{
public:
    StateFileAccess(const QString &path, KnownStateFiles &known);
    ~StateFileAccess();

    StateFileAccess(const StateFileAccess &) = delete;
    StateFileAccess &operator=(const StateFileAccess &) = delete;

    const QString &path() const { return m_strPath; }
    /// Takes the lock file beside the state file, waiting 2 s at most (then one warning,
    /// and the job goes on without it). Call it before settings().
    void lockAcrossProcesses();
    /// The file's settings, opened at the first call; null when the file cannot be used.
    QSettings *settings();
    /// Writes what was set so far to disk now.
    void sync();

private:
    bool prepare();
    bool moveAsideIfUnusable();

    const QString m_strPath;
    KnownStateFiles &m_known;
    std::optional<bool> m_optPrepared;
    bool m_bOpened = false;
    // Taken before the settings read the file, released after they wrote it.
    std::unique_ptr<StateMergeLock> m_pProcessLock;
    std::optional<QSettings> m_settings;
};
