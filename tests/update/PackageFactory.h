#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/**
 * Makes the update packages of the tests with real tools: minisign for the key pairs
 * and signatures, Debian's zip for ordinary archives, and Python (craft_zip.py) for
 * archives that lie in their headers.
 */
class PackageFactory
{
public:
    enum class Kind { File, Dir, Symlink };
    enum class Signer { Trusted, Other };

    /// One archive entry. For a symbolic link, data is the link's target.
    struct Entry
    {
        QString name;
        QByteArray data;
        Kind kind = Kind::File;
        int mode = 0644;
        // Crafted archives only: header fields that differ from the data (-1: true value).
        qint64 declaredSize = -1;
        qint64 crc = -1;
        int flags = -1;
        bool deflate = true;
    };

    /// Generates the two key pairs; false, with the tool's output logged, when that fails.
    bool Init();
    /// The base64 key line of the trusted public key, as MC_UPDATE_PUBLIC_KEY takes it.
    QString TrustedKey() const { return m_strTrustedKey; }
    QString OtherKey() const { return m_strOtherKey; }

    /// A .minisig file for data, signed by signer with this trusted comment.
    QByteArray Sign(const QByteArray &data, const QString &trustedComment, Signer signer = Signer::Trusted,
                    bool legacy = false);
    /// Signs the file at path into path + ".minisig", as Sign() does; for files too large to hold.
    bool SignFile(const QString &path, const QString &trustedComment, Signer signer = Signer::Trusted,
                  bool legacy = false);
    /// An archive written by Debian's zip from these entries, in this order; links stay links.
    QByteArray Zip(const QList<Entry> &entries);
    /// Debian's zip writes archivePath from the files named, relative to folder, in this order.
    static bool ZipFiles(const QString &folder, const QStringList &names, const QString &archivePath);
    /// An archive written by craft_zip.py, with header lies, a cut tail or appended bytes.
    QByteArray Craft(const QList<Entry> &entries, int cutTail = 0, const QByteArray &append = QByteArray());

    /// Bytes standing in for a library: big enough to span several inflate rounds.
    static QByteArray LibraryBytes(const QByteArray &seed);

private:
    QString FreshFolder();
    bool MakeKeyPair(const QString &name, QString *keyLine);

    QTemporaryDir m_dir;
    int m_nFolders = 0;
    QString m_strTrustedKey;
    QString m_strOtherKey;
};
