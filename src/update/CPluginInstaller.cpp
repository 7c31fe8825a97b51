#include "update/CPluginInstaller.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include "config/BuildConfig.h"
#include "update/CPackageArchive.h"
#include "update/CUpdateVersion.h"
#include "update/CodeSignatureVerifier.h"

namespace {
// A package download that takes longer, or stalls this long, counts as a network error.
constexpr int kDownloadTimeoutMs = 5 * 60 * 1000;
constexpr int kDownloadIdleTimeoutMs = 60 * 1000;
constexpr qint64 kMaxPackageBytes = 256LL * 1024 * 1024;
constexpr qint64 kMaxLibraryBytes = 256LL * 1024 * 1024;
constexpr qint64 kMaxSignatureBytes = 4096;

const char kSignatureSuffix[] = ".minisig";
const char kAsideFolder[] = "del";
const char kTemporaryTemplate[] = "/.mc_install_XXXXXX";
// The host loads this file; nobody but its owner may change it.
constexpr QFileDevice::Permissions kWriteByOthers = QFileDevice::WriteGroup | QFileDevice::WriteOther;

bool IsStopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

// The joined path, when it lies strictly inside the folder; empty otherwise.
QString ResolveInside(const QString &folder, const QString &entryPath)
{
    const QString joined = folder + QDir::separator() + entryPath;
    const QString root = QDir::cleanPath(folder) + QLatin1Char('/');
    const QString cleaned = QDir::cleanPath(joined);
    if (!cleaned.startsWith(root) || cleaned.size() == root.size())
        return QString();
    return joined;
}

bool IsSameFolder(const QString &a, const QString &b)
{
    // The target file system ignores case, so folders differing only in case are one.
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

bool ReplaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
    return !error;
}

qint64 AnnouncedLength(const QNetworkReply *reply)
{
    bool ok = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok ? length : -1;
}
}

CPluginInstaller::Options CPluginInstaller::Options::Defaults()
{
    Options options;
    options.trustedKey = QString::fromLatin1(BuildConfig::kUpdatePublicKey);
    options.timeoutMs = kDownloadTimeoutMs;
    options.idleTimeoutMs = kDownloadIdleTimeoutMs;
    return options;
}

CPluginInstaller::CPluginInstaller(Job job, Options options)
    : m_job(std::move(job))
    , m_options(std::move(options))
{
}

bool CPluginInstaller::Run() const
{
    // The version names folders and the package file.
    if (!CUpdateVersion::IsPlainText(m_job.version) || IsStopRequested())
        return false;
    const QByteArray body = Download();
    if (IsStopRequested())
        return false;
    WritePackage(body);
    const QString versionDir = QDir::toNativeSeparators(m_job.dataDir + m_job.version);
    QDir().mkpath(versionDir);
    const std::optional<QByteArray> package = ReadPackage();
    if (!package || IsStopRequested())
        return false;
    if (InstallLibrary(*package, versionDir).isEmpty())
        return false;
    MovePreviousAside(versionDir);
    CUpdateVersion::Record(m_job.versionConfigPath, m_job.version);
    return true;
}

// Whatever arrives before an error, a time-out or the size cap is returned; it fails
// later as an archive. Only a stop request returns before anything is written.
QByteArray CPluginInstaller::Download() const
{
    QNetworkAccessManager network;
    QEventLoop loop;
    QObject::connect(&network, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(m_job.url, QUrl::TolerantMode)));

    QByteArray body;
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(m_options.idleTimeoutMs);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(&idle, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (AnnouncedLength(reply) > kMaxPackageBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &body, &idle] {
        idle.start();
        body += reply->readAll();
        if (body.size() > kMaxPackageBytes)
            reply->abort();
    });
    deadline.start(m_options.timeoutMs);
    idle.start();
    // A stop request ends this loop through QThread::quit().
    if (!reply->isFinished())
        loop.exec();
    // An aborted reply is closed already and holds nothing more.
    if (reply->isOpen())
        body += reply->readAll();
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
    return body;
}

void CPluginInstaller::WritePackage(const QByteArray &body) const
{
    QDir().mkpath(QFileInfo(m_job.packagePath).absolutePath());
    QFile::remove(m_job.packagePath);
    QFile file(m_job.packagePath);
    // NewOnly: never write through a link that appeared in place of the removed file.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.write(body);
}

std::optional<QByteArray> CPluginInstaller::ReadPackage() const
{
    QFile file(m_job.packagePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPackageBytes)
        return std::nullopt;
    return file.readAll();
}

QString CPluginInstaller::InstallLibrary(const QByteArray &package, const QString &versionDir) const
{
    const CPackageArchive archive(package);
    if (!archive.IsValid())
        return QString();
    const int index = archive.FirstLibraryEntry();
    if (index < 0)
        return QString();
    const QString entryPath = archive.EntryPath(index);
    const QString target = ResolveInside(versionDir, entryPath);
    if (target.isEmpty() || !archive.HasSafePath(index))
        return QString();
    // A folder or link named like a library holds nothing that could be verified.
    if (!archive.IsFile(index))
        return QString();
    // Folders of the archive are not made: a library in a subfolder cannot be placed.
    if (!QFileInfo(target).dir().exists())
        return QString();
    const std::optional<QByteArray> data = archive.ReadFile(index, kMaxLibraryBytes);
    if (!data || IsStopRequested())
        return QString();
    const int signatureIndex = archive.FindEntry(entryPath + QLatin1String(kSignatureSuffix));
    const std::optional<QByteArray> signature = archive.HasSafePath(signatureIndex)
        ? archive.ReadFile(signatureIndex, kMaxSignatureBytes)
        : std::nullopt;
    if (!WriteVerified(target, *data, archive.Permissions(index), signature.value_or(QByteArray())))
        return QString();
    return target;
}

// The library is written and verified under a temporary name beside its place and only
// then moved there, so a host never finds an unverified library where it would load one.
bool CPluginInstaller::WriteVerified(const QString &target, const QByteArray &data,
                                     QFileDevice::Permissions permissions, const QByteArray &signature) const
{
    QTemporaryFile file(QFileInfo(target).absolutePath() + QLatin1String(kTemporaryTemplate));
    if (!file.open() || file.write(data) != data.size() || !file.flush())
        return false;
    file.setPermissions(permissions & ~kWriteByOthers);
    file.close();
    if (IsStopRequested())
        return false;
    if (!CodeSignatureVerifier(m_options.trustedKey).Verify(file.fileName(), signature, m_job.version))
        return false;
    if (IsStopRequested() || !ReplaceFile(file.fileName(), target))
        return false;
    file.setAutoRemove(false);
    return true;
}

void CPluginInstaller::MovePreviousAside(const QString &versionDir) const
{
    // The state file still names the version installed before this one.
    const QString previous = CUpdateVersion::RecordedFolder(m_job.dataDir, m_job.versionConfigPath);
    if (previous.isEmpty() || IsSameFolder(previous, versionDir))
        return;
    // Fails while an earlier "del" is still there; the old folder then stays in place.
    QDir().rename(previous, m_job.dataDir + QLatin1String(kAsideFolder));
}
