#pragma once

#include <QString>

namespace mctest {

/**
 * Makes a folder refuse new entries while it lives: mode 0555, and where that does not
 * stop this process (it runs as root) the immutable attribute through chattr. Files
 * already in the folder stay writable in place, as on a read-only folder.
 */
class FrozenFolder
{
public:
    explicit FrozenFolder(const QString &path);
    ~FrozenFolder();

    FrozenFolder(const FrozenFolder &) = delete;
    FrozenFolder &operator=(const FrozenFolder &) = delete;

    /// True when a new file can no longer be made in the folder.
    bool isFrozen() const { return m_bFrozen; }
    /// Why the folder could not be frozen.
    QString reason() const { return m_strReason; }

private:
    bool refusesNewFiles() const;
    bool runChattr(const QString &flag) const;

    QString m_strPath;
    bool m_bImmutable = false;
    bool m_bFrozen = false;
    QString m_strReason;
};

} // namespace mctest
