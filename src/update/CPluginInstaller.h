#pragma once

#include <optional>

#include <QByteArray>
#include <QFileDevice>
#include <QString>

/**
 * The work of the install thread: downloads one update package, takes the first
 * library out of it into the version folder once its signature holds, moves the
 * previous version's folder aside and records the new version, in that order.
 *
 * Run() works synchronously on the calling thread and shares nothing with the manager.
 * It stops early, writing nothing more, when its thread is asked to stop
 * (QThread::requestInterruption() and quit()).
 */
class CPluginInstaller
{
public:
    /// What to install and where; the paths are taken on the thread that starts the install.
    struct Job
    {
        QString url;
        QString version;
        QString packagePath;
        QString dataDir;
        QString versionConfigPath;
    };

    /// The production values come from Defaults(); tests use their own key and shorter waits.
    struct Options
    {
        QString trustedKey;
        int timeoutMs = 0;
        int idleTimeoutMs = 0;

        static Options Defaults();
    };

    CPluginInstaller(Job job, Options options);

    /// True when the library was installed and its version recorded.
    bool Run() const;

private:
    QByteArray Download() const;
    void WritePackage(const QByteArray &body) const;
    std::optional<QByteArray> ReadPackage() const;
    QString InstallLibrary(const QByteArray &package, const QString &versionDir) const;
    bool WriteVerified(const QString &target, const QByteArray &data, QFileDevice::Permissions permissions,
                       const QByteArray &signature) const;
    void MovePreviousAside(const QString &versionDir) const;

    Job m_job;
    Options m_options;
};
