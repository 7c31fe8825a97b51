#include "update/CPluginUpdater.h"

#include <atomic>
#include <memory>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThread>

#include "config/PathConfig.h"
#include "server/BoundedReply.h"
#include "plugin/CMessageManager.h"
#include "update/CUpdateVersion.h"

namespace {
const char kKeyCode[] = "code";
const char kKeyData[] = "data";
const char kKeyVer[] = "ver";
const char kKeyUrl[] = "url";
constexpr int kCodePackageOffered = 1;

// Long enough for the steps that cannot be interrupted (inflating, hashing a library).
constexpr unsigned long kInstallJoinTimeoutMs = 10000;

const char kPackageFolder[] = "/mc/";
const char kPackageFileFormat[] = "%1/mc_%2.zip";

QString PackagePath(const QString &version)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1String(kPackageFolder)
        + QCoreApplication::applicationName();
    return QString::fromLatin1(kPackageFileFormat).arg(folder, version);
}
}

CPluginUpdater::CPluginUpdater(CMessageManager *manager)
    : QObject(manager)
    , m_pManager(manager)
    , m_options(CPluginInstaller::Options::Defaults())
{
}

CPluginUpdater::~CPluginUpdater()
{
    AbandonCheck();
    StopInstall();
}

void CPluginUpdater::SetInstallOptions(const CPluginInstaller::Options &options)
{
    m_options = options;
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
    connect(bounded, &BoundedReply::finished, this, [this, reply](BoundedReply::End end) { OnCheckFinished(reply, end); });
}

void CPluginUpdater::OnCheckFinished(QNetworkReply *reply, BoundedReply::End end)
{
    m_pCheck = nullptr;
    // An HTTP error status is a network error here, whatever its body says.
    const bool installStarted = end == BoundedReply::End::Completed && HandOverOffer(reply->readAll());
    reply->deleteLater();
    emit signalCheckFinished(installStarted);
}

bool CPluginUpdater::HandOverOffer(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject root = document.object();
    if (root.value(QLatin1String(kKeyCode)).toInt(0) != kCodePackageOffered)
        return false;
    const QJsonObject data = root.value(QLatin1String(kKeyData)).toObject();
    if (data.isEmpty())
        return false;
    const QString version = data.value(QLatin1String(kKeyVer)).toString();
    const QString url = data.value(QLatin1String(kKeyUrl)).toString();
    const QString installed = CUpdateVersion::Recorded(PathConfig::GetVersionConfigPath());
    // Both versions become folder names, so only plain texts go on.
    if (!CUpdateVersion::IsPlainText(version) || (!installed.isEmpty() && !CUpdateVersion::IsPlainText(installed)))
        return false;
    if (!CUpdateVersion::IsNewer(version, installed))
        return false;
    m_pManager->DownloadPluginZip(url, version);
    return true;
}

void CPluginUpdater::StartInstall(const QString &url, const QString &version)
{
    if (m_pInstallThread || !CUpdateVersion::IsPlainText(version))
        return;
    const CPluginInstaller installer(
        {url, version, PackagePath(version), PathConfig::GetDownloadPath(), PathConfig::GetVersionConfigPath()},
        m_options);
    auto installed = std::make_shared<std::atomic<bool>>(false);
    QThread *thread = QThread::create([installer, installed] { installed->store(installer.Run()); });
    thread->setParent(this);
    connect(thread, &QThread::finished, this, [this, installed] { emit signalInstallFinished(installed->load()); });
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
    QThread *thread = m_pInstallThread;
    if (!thread)
        return;
    thread->disconnect(this);
    thread->requestInterruption();
    // Ends the download's event loop at once.
    thread->quit();
    if (thread->wait(kInstallJoinTimeoutMs)) {
        delete thread;
        return;
    }
    // Still inside a step that cannot be interrupted: the thread finishes on its own and
    // deletes itself then; it holds nothing of this object or of the manager.
    thread->setParent(nullptr);
}
