#include "update/CPluginUpdater.h"

#include <atomic>
#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "config/PathConfig.h"
#include "platform/CWorkerThread.h"
#include "server/BoundedReply.h"
#include "update/CPackageFolder.h"
#include "update/CUpdateVersion.h"

namespace {
const char kKeyCode[] = "code";
const char kKeyData[] = "data";
const char kKeyVer[] = "ver";
const char kKeyUrl[] = "url";
constexpr int kCodePackageOffered = 1;

// Long enough for the steps that cannot be interrupted (inflating, hashing a library).
constexpr unsigned long kInstallJoinTimeoutMs = 10000;
}

CPluginUpdater::CPluginUpdater(std::shared_ptr<CStateStore> stateStore, QObject *parent)
    : QObject(parent)
    , m_pStateStore(std::move(stateStore))
    , m_options(CPluginInstaller::Options::Defaults())
{
    qRegisterMetaType<CPluginUpdater::CheckOutcome>();
    qRegisterMetaType<CPluginInstaller::Outcome>();
}

CPluginUpdater::~CPluginUpdater()
{
    AbandonCheck();
    StopInstall();
}

void CPluginUpdater::StartCheck(QNetworkAccessManager *network, const QString &url)
{
    if (!network || m_bCheckSent)
        return;
    m_bCheckSent = true;
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = network->get(request);
    // The shared network access manager has no limits of its own.
    BoundedReply *bounded = new BoundedReply(reply, BoundedReply::Kind::UpdateCheck);
    m_pCheck = bounded;
    connect(bounded, &BoundedReply::finished, this, [this, bounded] { OnCheckFinished(bounded); });
}

void CPluginUpdater::OnCheckFinished(BoundedReply *bounded)
{
    m_pCheck = nullptr;
    // An HTTP error status is a network error here, whatever its body says.
    const CheckOutcome outcome =
        bounded->isCompleted() ? HandOverOffer(bounded->takeBody()) : CheckOutcome::NetworkFailed;
    bounded->reply()->deleteLater();
    Q_EMIT signalCheckFinished(outcome);
}

CPluginUpdater::CheckOutcome CPluginUpdater::HandOverOffer(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return CheckOutcome::NotJson;
    const QJsonObject root = document.object();
    if (root.value(QLatin1String(kKeyCode)).toInt(0) != kCodePackageOffered)
        return CheckOutcome::NoOffer;
    const QJsonObject data = root.value(QLatin1String(kKeyData)).toObject();
    if (data.isEmpty())
        return CheckOutcome::NoData;
    const QString version = data.value(QLatin1String(kKeyVer)).toString();
    const QString url = data.value(QLatin1String(kKeyUrl)).toString();
    const QString installed = CUpdateVersion::Recorded(*m_pStateStore, PathConfig::GetVersionConfigPath());
    // Both versions become folder names, so only plain texts go on.
    if (!CUpdateVersion::IsPlainText(version))
        return CheckOutcome::OfferedVersionNotPlain;
    if (!installed.isEmpty() && !CUpdateVersion::IsPlainText(installed))
        return CheckOutcome::RecordedVersionNotPlain;
    // A text without a leading number names no version at all.
    if (!CUpdateVersion::IsNewer(version, QString()))
        return CheckOutcome::NotNewer;
    switch (CUpdateVersion::RefusedAsReplay(version, m_options.runningVersion, installed)) {
    case CUpdateVersion::Replay::OlderThanRunning:
        return CheckOutcome::OlderThanRunning;
    case CUpdateVersion::Replay::OlderThanInstalled:
        return CheckOutcome::OlderThanInstalled;
    case CUpdateVersion::Replay::None:
        break;
    }
    if (!CUpdateVersion::IsNewer(version, installed))
        return CheckOutcome::NotNewer;
    Q_EMIT signalPackageOffered(url, version);
    return CheckOutcome::Offered;
}

void CPluginUpdater::StartInstall(const QString &url, const QString &version)
{
    if (m_pInstallThread || !CUpdateVersion::IsPlainText(version))
        return;
    const CPluginInstaller installer(
        {url, version, CPackageFolder::Path(), PathConfig::GetDownloadPath(), PathConfig::GetVersionConfigPath(),
         m_pStateStore},
        m_options);
    auto outcome = std::make_shared<std::atomic<CPluginInstaller::Outcome>>(CPluginInstaller::Outcome::Stopped);
    auto *thread = new CWorkerThread([installer, outcome] { outcome->store(installer.Run()); }, this);
    connect(thread, &QThread::finished, this, [this, outcome] { Q_EMIT signalInstallFinished(outcome->load()); });
    // Also covers a thread that had to be left running when this object went.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_pInstallThread = thread;
    thread->start();
}

void CPluginUpdater::AbandonCheck()
{
    BoundedReply *bounded = m_pCheck;
    if (!bounded)
        return;
    m_pCheck = nullptr;
    bounded->disconnect(this);
    QNetworkReply *reply = bounded->reply();
    reply->abort();
    reply->deleteLater();
}

void CPluginUpdater::StopInstall()
{
    CWorkerThread *thread = m_pInstallThread;
    if (!thread)
        return;
    thread->disconnect(this);
    thread->requestInterruption();
    // Ends the download's event loop at once.
    thread->quit();
    if (thread->join(kInstallJoinTimeoutMs)) {
        delete thread;
        return;
    }
    // Still inside a step that cannot be interrupted: the thread finishes on its own and
    // deletes itself then; it holds nothing of this object or of the manager.
    thread->setParent(nullptr);
}
