#include "update/CPluginInstaller.h"

#include <filesystem>
#include <memory>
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
#include <QUrl>

#include "MessageCenterInterface.h"
#include "config/BuildConfig.h"
#include "config/DiagnosticLog.h"
#include "server/BoundedReply.h"
#include "update/CPackageArchive.h"
#include "update/CPackageFolder.h"
#include "update/CUpdateVersion.h"
#include "platform/CodeSignatureVerifier.h"

namespace {
using Outcome = CPluginInstaller::Outcome;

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

// Only the web: a file: address would copy a local file, a FIFO would block the thread.
bool IsWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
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

Outcome OutcomeOfDownload(BoundedReply::End end)
{
    switch (end) {
    case BoundedReply::End::Completed:
        return Outcome::Installed;
    case BoundedReply::End::TooLarge:
        return Outcome::PackageTooLarge;
    case BoundedReply::End::SinkFailed:
        return Outcome::PackageNotWritten;
    case BoundedReply::End::Cancelled:
        return IsStopRequested() ? Outcome::Stopped : Outcome::DownloadFailed;
    case BoundedReply::End::Running:
    case BoundedReply::End::NetworkError:
    case BoundedReply::End::Idle:
    case BoundedReply::End::Overall:
        break;
    }
    return Outcome::DownloadFailed;
}

Outcome OutcomeOfEntry(CPackageArchive::ReadError error)
{
    switch (error) {
    case CPackageArchive::ReadError::None:
        return Outcome::Installed;
    case CPackageArchive::ReadError::NotAFile:
        return Outcome::NotAFile;
    case CPackageArchive::ReadError::TooLarge:
        return Outcome::EntryTooLarge;
    case CPackageArchive::ReadError::CrcMismatch:
        return Outcome::EntryCrcMismatch;
    case CPackageArchive::ReadError::WriteFailed:
        return Outcome::LibraryNotWritten;
    case CPackageArchive::ReadError::Unsupported:
    case CPackageArchive::ReadError::NotAsDeclared:
    case CPackageArchive::ReadError::Unreadable:
        break;
    }
    return Outcome::EntryNotAsDeclared;
}

Outcome OutcomeOfSignature(CodeSignatureVerifier::Result result)
{
    switch (result) {
    case CodeSignatureVerifier::Result::Verified:
        return Outcome::Installed;
    case CodeSignatureVerifier::Result::NoTrustedSigner:
        return Outcome::NoTrustedSigner;
    case CodeSignatureVerifier::Result::MalformedSignature:
        return Outcome::SignatureMissing;
    case CodeSignatureVerifier::Result::ForeignKeyId:
        return Outcome::SignatureKeyForeign;
    case CodeSignatureVerifier::Result::BadTrustedComment:
        return Outcome::SignatureCommentForged;
    case CodeSignatureVerifier::Result::WrongVersion:
        return Outcome::SignatureVersionWrong;
    case CodeSignatureVerifier::Result::UnreadableLibrary:
        return Outcome::LibraryNotWritten;
    case CodeSignatureVerifier::Result::BadSignature:
        break;
    }
    return Outcome::SignatureBad;
}
}

CPluginInstaller::Options CPluginInstaller::Options::Defaults()
{
    Options options;
    options.trustedKey = QString::fromLatin1(BuildConfig::kUpdatePublicKey);
    options.runningVersion = QStringLiteral(MESSAGECENTER_VERSION_STR);
    return options;
}

CPluginInstaller::CPluginInstaller(Job job, Options options)
    : m_job(std::move(job))
    , m_options(std::move(options))
{
}

CPluginInstaller::Outcome CPluginInstaller::Run() const
{
    // The version names folders and the package file.
    if (!CUpdateVersion::IsPlainText(m_job.version))
        return Outcome::BadVersion;
    // Also here: the recorded version may have moved on since the check.
    switch (CUpdateVersion::RefusedAsReplay(m_job.version, m_options.runningVersion,
                                            CUpdateVersion::Recorded(*m_job.stateStore, m_job.versionConfigPath))) {
    case CUpdateVersion::Replay::OlderThanRunning:
        return Outcome::OlderThanRunning;
    case CUpdateVersion::Replay::OlderThanInstalled:
        return Outcome::OlderThanInstalled;
    case CUpdateVersion::Replay::None:
        break;
    }
    if (IsStopRequested())
        return Outcome::Stopped;
    // A build that can verify nothing downloads nothing.
    if (!CodeSignatureVerifier(m_options.trustedKey).HasTrustedSigner())
        return Outcome::NoTrustedSigner;
    if (!IsWebAddress(QUrl(m_job.url, QUrl::TolerantMode))) {
        mcWarning() << "update package address refused, not http or https:" << m_job.url.left(64);
        return Outcome::NotWebAddress;
    }
    if (!CPackageFolder::Prepare(m_job.packageFolder))
        return Outcome::PackageFolderRefused;

    const QString packagePath = CPackageFolder::PackagePath(m_job.packageFolder, m_job.version);
    const QString versionDir = QDir::toNativeSeparators(m_job.dataDir + m_job.version);
    const bool versionDirExisted = QFileInfo::exists(versionDir);
    const Outcome outcome = Install(packagePath, versionDir);
    if (outcome != Outcome::Installed) {
        QFile::remove(packagePath);
        // Only a folder this install made, and only while it is empty.
        if (!versionDirExisted)
            QDir().rmdir(versionDir);
    }
    return outcome;
}

// The library taken out of the package: written under a temporary name beside its place,
// so that a host never finds an unverified library where it would load one.
struct CPluginInstaller::Extracted
{
    std::unique_ptr<QTemporaryFile> file;
    QString target;
    QByteArray signature;
};

CPluginInstaller::Outcome CPluginInstaller::Install(const QString &packagePath, const QString &versionDir) const
{
    const Outcome downloaded = Download(packagePath);
    if (downloaded != Outcome::Installed)
        return downloaded;
    QDir().mkpath(versionDir);
    Extracted library;
    const Outcome extracted = Extract(packagePath, versionDir, library);
    if (extracted != Outcome::Installed)
        return extracted;
    const Outcome placed = VerifyAndPlace(library);
    if (placed != Outcome::Installed)
        return placed;
    MovePreviousAside(versionDir);
    CUpdateVersion::Record(*m_job.stateStore, m_job.versionConfigPath, m_job.version);
    return Outcome::Installed;
}

// Streams the package into its file as it arrives, within the package's bounds.
CPluginInstaller::Outcome CPluginInstaller::Download(const QString &packagePath) const
{
    QFile::remove(packagePath);
    QFile file(packagePath);
    // NewOnly: never write through a link that appeared in place of the removed file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Outcome::PackageNotWritten;

    QNetworkAccessManager network;
    QEventLoop loop;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(m_job.url, QUrl::TolerantMode)));
    const BoundedReply *bounded = new BoundedReply(reply, BoundedReply::Kind::Package, &file);
    QObject::connect(bounded, &BoundedReply::finished, &loop, &QEventLoop::quit);
    // A stop request ends this loop through QThread::quit().
    if (bounded->end() == BoundedReply::End::Running)
        loop.exec();
    if (!reply->isFinished())
        reply->abort();
    const Outcome outcome = OutcomeOfDownload(bounded->end());
    delete reply;
    if (outcome == Outcome::Installed && !file.flush())
        return Outcome::PackageNotWritten;
    return outcome;
}

// The library is inflated straight into its file, and the package's bytes are let go
// before the signature check reads that file: the library is never held in memory twice.
CPluginInstaller::Outcome CPluginInstaller::Extract(const QString &packagePath, const QString &versionDir,
                                                    Extracted &library) const
{
    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly))
        return Outcome::PackageNotWritten;
    const CPackageArchive archive(package.readAll());
    package.close();
    if (!archive.IsValid())
        return Outcome::NotAnArchive;
    const int index = archive.FirstLibraryEntry();
    if (index < 0)
        return Outcome::NoLibrary;
    const QString entryPath = archive.EntryPath(index);
    const QString target = ResolveInside(versionDir, entryPath);
    if (target.isEmpty() || !archive.HasSafePath(index))
        return Outcome::UnsafePath;
    // A folder or link named like a library holds nothing that could be verified.
    if (!archive.IsFile(index))
        return Outcome::NotAFile;
    // Folders of the archive are not made: a library in a subfolder cannot be placed.
    if (!QFileInfo(target).dir().exists())
        return Outcome::NoFolderForLibrary;
    library.file = std::make_unique<QTemporaryFile>(QFileInfo(target).absolutePath() + QLatin1String(kTemporaryTemplate));
    if (!library.file->open())
        return Outcome::LibraryNotWritten;
    const CPackageArchive::ReadError error = archive.ExtractFile(index, kMaxLibraryBytes, *library.file);
    if (error != CPackageArchive::ReadError::None)
        return OutcomeOfEntry(error);
    if (!library.file->flush())
        return Outcome::LibraryNotWritten;
    library.file->setPermissions(archive.Permissions(index) & ~kWriteByOthers);
    library.file->close();
    if (IsStopRequested())
        return Outcome::Stopped;
    const int signatureIndex = archive.FindEntry(entryPath + QLatin1String(kSignatureSuffix));
    if (archive.HasSafePath(signatureIndex))
        library.signature = archive.ReadFile(signatureIndex, kMaxSignatureBytes).data;
    library.target = target;
    return Outcome::Installed;
}

CPluginInstaller::Outcome CPluginInstaller::VerifyAndPlace(Extracted &library) const
{
    const Outcome verified = OutcomeOfSignature(
        CodeSignatureVerifier(m_options.trustedKey).Verify(library.file->fileName(), library.signature, m_job.version));
    if (verified != Outcome::Installed)
        return verified;
    if (IsStopRequested())
        return Outcome::Stopped;
    if (!ReplaceFile(library.file->fileName(), library.target))
        return Outcome::LibraryNotWritten;
    library.file->setAutoRemove(false);
    return Outcome::Installed;
}

void CPluginInstaller::MovePreviousAside(const QString &versionDir) const
{
    // The state file still names the version installed before this one.
    const QString previous = CUpdateVersion::RecordedFolder(m_job.dataDir, *m_job.stateStore, m_job.versionConfigPath);
    if (previous.isEmpty() || IsSameFolder(previous, versionDir))
        return;
    // An empty "del" is no earlier version: it gives way. A non-empty one stays, and the
    // old folder then stays in place.
    const QString aside = m_job.dataDir + QLatin1String(kAsideFolder);
    QDir().rmdir(aside);
    QDir().rename(previous, aside);
}
