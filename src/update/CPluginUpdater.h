#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "server/BoundedReply.h"
#include "update/CPluginInstaller.h"

class QByteArray;
class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class CMessageManager;

/**
 * The self-update of one manager: sends the update check once and, when a newer
 * package is offered, hands it to the manager's DownloadPluginZip, which starts the
 * install here on a thread of its own.
 *
 * A Qt child of the manager, deleted first by the manager's destructor: deleting it
 * abandons a pending check and stops and joins the install thread within a bounded
 * time. The install thread never refers to the manager or to this object.
 */
class CPluginUpdater : public QObject
{
    Q_OBJECT

public:
    explicit CPluginUpdater(CMessageManager *manager);
    ~CPluginUpdater() override;

    /// Sends the check for url through network; the reply is handled on this object's thread.
    void StartCheck(QNetworkAccessManager *network, const QString &url);
    /// Starts the install thread for the package at url; at most one per updater.
    void StartInstall(const QString &url, const QString &version);

    /// Tests only: the key and the download time-outs that the next install uses.
    void SetInstallOptions(const CPluginInstaller::Options &options);

Q_SIGNALS:
    /// The check reply was handled; installStarted when a newer package went to the install.
    void signalCheckFinished(bool installStarted);
    /// The install thread ended; installed when the library was placed and its version recorded.
    void signalInstallFinished(bool installed);

private:
    void OnCheckFinished(QNetworkReply *reply, BoundedReply::End end);
    bool HandOverOffer(const QByteArray &body);
    void AbandonCheck();
    void StopInstall();

    CMessageManager *m_pManager;
    QPointer<BoundedReply> m_pCheck;
    bool m_bCheckSent = false;
    QPointer<QThread> m_pInstallThread;
    CPluginInstaller::Options m_options;
};
