#pragma once

#include <mutex>
#include <optional>

#include <QSettings>

class QString;

/**
 * One use of the state file: the file's QSettings, alive only while this object holds
 * StateFile::LockForUse(), so that uses from different threads never interleave.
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

    explicit StateFileSession(const QString &path, Preparation preparation = PrepareFile);

    Q_DISABLE_COPY(StateFileSession)

    /// False when the file still cannot be used; settings() must not be called then.
    bool isOpen() const { return m_settings.has_value(); }
    QSettings &settings() { return *m_settings; }

private:
    std::unique_lock<std::mutex> m_lock;
    // Declared after the lock so that it is written and gone before the lock is released.
    std::optional<QSettings> m_settings;
};
