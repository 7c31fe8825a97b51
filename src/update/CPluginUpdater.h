#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/CWorkerThread.h"
#include "update/CPluginInstaller.h"

class BoundedReply;
class QByteArray;
class QNetworkAccessManager;
class QNetworkReply;

/**
 * The self-update of one manager: sends the update check once and, when a newer
 * package is offered, tells its owner with signalPackageOffered(); the owner hands the
 * package back to StartInstall(), which installs it on a thread of its own.
 *
 * A Qt child of the manager, deleted first by the manager's destructor: deleting it
 * abandons a pending check and stops and joins the install thread within a bounded
 * time. The install thread never refers to the manager or to this object.
 */
class CPluginUpdater : public QObject
{
    Q_OBJECT

public:
    /// What the update check decided.
    enum class CheckOutcome {
        /// A newer package was offered and handed over.
        Offered,
        /// Network or HTTP error, or the reply broke one of its bounds.
        NetworkFailed,
        NotJson,
        /// "code" is not the number 1.
        NoOffer,
        /// "data" is missing, empty or not an object.
        NoData,
        /// The offered version is not a plain folder name.
        OfferedVersionNotPlain,
        /// The recorded version is not a plain folder name.
        RecordedVersionNotPlain,
        /// The offered version is not newer than the recorded one.
        NotNewer,
        /// The offered version is older than the running module's; refused with a warning.
        OlderThanRunning,
        /// The offered version is older than the recorded one; refused with a warning.
        OlderThanInstalled
    };
    Q_ENUM(CheckOutcome)

    CPluginUpdater(std::shared_ptr<CStateStore> stateStore, QObject *parent);
    ~CPluginUpdater() override;

    /// Sends the check for url through network; the reply is handled on this object's thread.
    void StartCheck(QNetworkAccessManager *network, const QString &url);
    /// Starts the install thread for the package at url; at most one per updater.
    void StartInstall(const QString &url, const QString &version);

Q_SIGNALS:
    /// The check found a package newer than the recorded version.
    void signalPackageOffered(const QString &url, const QString &version);
    /// The check reply was handled.
    void signalCheckFinished(CPluginUpdater::CheckOutcome outcome);
    /// The install thread ended: installed, or the check that refused the package.
    void signalInstallFinished(CPluginInstaller::Outcome outcome);

private:
    friend class CPluginUpdaterTestAccess;

    void OnCheckFinished(BoundedReply *bounded);
    CheckOutcome HandOverOffer(const QByteArray &body);
    void AbandonCheck();
    void StopInstall();

    QPointer<BoundedReply> m_pCheck;
    bool m_bCheckSent = false;
    QPointer<CWorkerThread> m_pInstallThread;
    // Shared with the install thread, which reads and records the installed version.
    const std::shared_ptr<CStateStore> m_pStateStore;
    CPluginInstaller::Options m_options;
};
