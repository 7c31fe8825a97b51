#pragma once

class QString;

/**
 * The lock beside the state file that orders the read-id merges of every host process
 * sharing one work directory. It is an advisory lock (flock) on a file of its own, which
 * the system releases when its holder ends: no stale lock is ever left to judge.
 *
 * Its path gets the state file's treatment: looked at with lstat(), anything but a
 * regular file of ours moved aside, then opened without following a link and without
 * blocking, and checked again once open. The lock file itself is left in place.
 */
class StateMergeLock
{
public:
    StateMergeLock() = default;
    ~StateMergeLock();

    StateMergeLock(const StateMergeLock &) = delete;
    StateMergeLock &operator=(const StateMergeLock &) = delete;

    /// Takes the lock within waitMs. False, after one warning, when it could not be taken;
    /// the caller then goes on without it.
    bool tryLock(const QString &path, int waitMs);

private:
    int m_fd = -1;
};
