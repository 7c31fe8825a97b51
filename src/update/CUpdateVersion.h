#pragma once

#include <QObject>
#include <QString>

class CStateStore;

/**
 * The version texts of the self-update: the offered one from the update check and the
 * one recorded in "plugin"/"last_checked" of the local state file. Both are used as a
 * folder name, so only a plain text is ever accepted for a path.
 */
class CUpdateVersion
{
    Q_GADGET

public:
    /// Why an offer is refused as the replay of an older package.
    enum class Replay {
        None,
        /// Older than the running module's own version.
        OlderThanRunning,
        /// Older than the version installed last.
        OlderThanInstalled
    };
    Q_ENUM(Replay)

    CUpdateVersion() = default;

    /// Digits, ASCII letters, '.', '-', '_' and '+' only; neither empty, "." nor "..".
    static bool IsPlainText(const QString &text);
    /// Compares the leading dotted numbers; 3.9.0 is newer than 3.9, anything newer than empty.
    /// For the same numbers a pre-release ("-rc1") comes before the release, and build data
    /// after '+' is ignored.
    static bool IsNewer(const QString &offered, const QString &installed);
    /// An offer older than running or than installed is a replay, refused with one warning;
    /// the same version is none (a repair).
    static Replay RefusedAsReplay(const QString &offered, const QString &running, const QString &installed);

    /// "plugin"/"last_checked" of the state file at versionConfigPath, or empty; asked of
    /// the store, on the caller's thread.
    static QString Recorded(CStateStore &store, const QString &versionConfigPath);
    /// dataDir followed by the recorded version; empty when none is recorded or it is not plain.
    static QString RecordedFolder(const QString &dataDir, CStateStore &store, const QString &versionConfigPath);
    /// Records the version through the store, and returns once it is written.
    static void Record(CStateStore &store, const QString &versionConfigPath, const QString &version);
};
