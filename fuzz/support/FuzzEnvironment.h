#pragma once

#include <memory>

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QTimer>

class CStateStore;
class QCoreApplication;

/**
 * What every fuzz target shares: one Qt application for the whole run, a private
 * temporary folder, the "../Resources" tree beside the target's own binary, and a
 * guard that keeps any request the fuzzed data could steer off the network.
 *
 * The fuzz binaries live in folders of their own (targets/<name>/MacOS/<name>), so the
 * resources tree a target writes is its own.
 */
namespace FuzzEnvironment {

enum class AppKind { Core, Widgets };

/// Public half of the fuzz-only key pair in fuzz/keys; it signs the seed packages.
inline constexpr char kPackageTestKey[] = "RWSd17j9paVgNmZjYg0OyDAL6GuIT1u4Yx6X/jkSPsZnyxvvQRjNqssP";

/// Creates the application once (offscreen for widgets) and silences Qt's log lines.
QCoreApplication *EnsureApplication(AppKind kind);

/// A temporary folder removed when the process ends normally; ends with "/". The
/// plug-in's work path (PathConfig) is set to it on the first call, and the temporary
/// and cache folders (with the package folder) to "tmp" and "cache" inside it.
QString WorkDir();

/// One state store for the whole run, as the plug-in has one for its manager's life.
std::shared_ptr<CStateStore> StateStore();

/// Writes data to path (creating folders) and gives it a modification time of its own,
/// so that Qt's settings cache, which trusts size and time, never serves an older file.
void WriteFile(const QString &path, const QByteArray &data);

/// Sends every request of the process's network access managers to a SOCKS proxy on a
/// loopback port where nothing listens: a URL taken from fuzzed data fails at once.
void BlockNetwork();

/// Runs the event loop until done() is true or timeoutMs passes; true when done.
template<typename Done>
bool SpinUntil(Done done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &done] {
        if (done())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

}
