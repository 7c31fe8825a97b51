#pragma once

#include <memory>

#include <QObject>
#include <QString>

class CStateStore;

/**
 * The work of the install thread: downloads one update package into the package folder,
 * takes the first library out of it into the version folder once its signature holds,
 * moves the previous version's folder aside and records the new version, in that order.
 * A package that is not installed is removed, and with it a version folder it made.
 *
 * Run() works synchronously on the calling thread and shares nothing with the manager.
 * It stops early, writing nothing more, when its thread is asked to stop
 * (QThread::requestInterruption() and quit()).
 */
class CPluginInstaller
{
    Q_GADGET

public:
    /// Installed, or the first check that refused the package.
    enum class Outcome {
        Installed,
        /// The thread was asked to stop.
        Stopped,
        /// The version text is not a plain folder name.
        BadVersion,
        /// Older than the running module's version: nothing is downloaded.
        OlderThanRunning,
        /// Older than the version installed last: nothing is downloaded.
        OlderThanInstalled,
        /// This build trusts no signer, so no package is downloaded.
        NoTrustedSigner,
        /// The package address is not http or https.
        NotWebAddress,
        /// The package folder cannot be made a folder of our own.
        PackageFolderRefused,
        /// Network or HTTP error, or silent past the idle bound or slow past the overall bound.
        DownloadFailed,
        /// The package is larger than the cap.
        PackageTooLarge,
        /// The package could not be written to the package folder.
        PackageNotWritten,
        /// Not a zip archive that both the zip reader and its own directory agree on.
        NotAnArchive,
        /// No entry names a loadable library.
        NoLibrary,
        /// The library's path is absolute, leaves the version folder or is stored ambiguously.
        UnsafePath,
        /// The library entry is a folder or a symbolic link.
        NotAFile,
        /// The library lies in a subfolder, which is not made.
        NoFolderForLibrary,
        /// The library is larger than the cap.
        EntryTooLarge,
        /// The library's data is not stored as the archive's directory declares it.
        EntryNotAsDeclared,
        /// The library's data does not match its recorded CRC-32.
        EntryCrcMismatch,
        /// The library could not be written to the version folder.
        LibraryNotWritten,
        /// No signature beside the library, or none that can be read.
        SignatureMissing,
        /// The signature names another key than the trusted one.
        SignatureKeyForeign,
        /// The signature's trusted comment is not signed by the trusted key.
        SignatureCommentForged,
        /// The signature is for another version.
        SignatureVersionWrong,
        /// The library's bytes are not the ones signed by the trusted key.
        SignatureBad
    };
    Q_ENUM(Outcome)

    /// What to install and where; the paths are taken on the thread that starts the install.
    struct Job
    {
        QString url;
        QString version;
        QString packageFolder;
        QString dataDir;
        QString versionConfigPath;
        /// Reads and records the installed version; may outlive the manager with the install.
        std::shared_ptr<CStateStore> stateStore;
    };

    /// The production values come from Defaults(); tests trust their own key.
    struct Options
    {
        QString trustedKey;
        /// No package older than this is installed.
        QString runningVersion;

        static Options Defaults();
    };

    CPluginInstaller(Job job, Options options);

    Outcome Run() const;

private:
    struct Extracted;

    Outcome Install(const QString &packagePath, const QString &versionDir) const;
    Outcome Download(const QString &packagePath) const;
    Outcome Extract(const QString &packagePath, const QString &versionDir, Extracted &library) const;
    Outcome VerifyAndPlace(Extracted &library) const;
    void MovePreviousAside(const QString &versionDir) const;

    Job m_job;
    Options m_options;
};
