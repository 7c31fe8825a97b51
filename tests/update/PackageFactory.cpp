/*
 * Runs minisign, zip and a Python script as child processes and hands back the files they write as
 * byte arrays. Init() has to succeed first, because SignFile() picks one of the two secret key
 * files it leaves in the temporary directory. Sign(), Zip() and Craft() each work in a new
 * numbered folder below that directory, so their fixed file names do not collide. A tool that
 * fails shows up as false or as an empty array, which callers have to check.
 */
#include "PackageFactory.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtDebug>

namespace {
// Applied to the start and to the finish separately, so one call can block for up to twice this
// time.
constexpr int kToolTimeoutMs = 120000;
constexpr int kLibraryRepeats = 4096;
const char kCraftScript[] = MC_UPDATE_TEST_DIR "/craft_zip.py";

// Blocks until the tool ends; true needs a normal exit with code 0. Arguments go over as a list
// without a shell, so spaces and quotes in paths need no escaping.
bool RunTool(const QString &program, const QStringList &arguments, const QString &workDir = QString(),
             const QByteArray &input = QByteArray())
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(kToolTimeoutMs)) {
        qWarning() << program << "did not start";
        return false;
    }
    // Closing the channel after the write gives the tool its end of input; a script that reads
    // standard input to the end would otherwise wait until the timeout.
    process.write(input);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(kToolTimeoutMs);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << process.readAll();
        return false;
    }
    return true;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Turns an octal mode into Qt flags: 0644 matches 0200 and 0400 for the owner, 040 for the group
// and 04 for others. The tables run from execute to read, so the index equals the bit shift. Bits
// above 0777 are dropped.
QFile::Permissions ModePermissions(int mode)
{
    QFile::Permissions permissions;
    const QFile::Permission owner[] = {QFile::ExeOwner, QFile::WriteOwner, QFile::ReadOwner};
    const QFile::Permission group[] = {QFile::ExeGroup, QFile::WriteGroup, QFile::ReadGroup};
    const QFile::Permission other[] = {QFile::ExeOther, QFile::WriteOther, QFile::ReadOther};
    for (int bit = 0; bit < 3; ++bit) {
        if (mode & (0100 << bit))
            permissions |= owner[bit];
        if (mode & (010 << bit))
            permissions |= group[bit];
        if (mode & (01 << bit))
            permissions |= other[bit];
    }
    return permissions;
}

const char *KindName(PackageFactory::Kind kind)
{
    switch (kind) {
    case PackageFactory::Kind::Dir:
        return "dir";
    case PackageFactory::Kind::Symlink:
        return "symlink";
    case PackageFactory::Kind::File:
        break;
    }
    return "file";
}
}

bool PackageFactory::Init()
{
    return m_dir.isValid() && MakeKeyPair(QStringLiteral("trusted"), &m_strTrustedKey)
        && MakeKeyPair(QStringLiteral("other"), &m_strOtherKey);
}

// Passing -W makes a key without a password, so minisign does not stop at a prompt. The public key
// file holds a comment line and then the base64 key, hence the second line.
bool PackageFactory::MakeKeyPair(const QString &name, QString *keyLine)
{
    const QString pub = m_dir.filePath(name + QLatin1String(".pub"));
    const QString sec = m_dir.filePath(name + QLatin1String(".key"));
    if (!RunTool(QStringLiteral("minisign"), {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub,
                                               QStringLiteral("-s"), sec}))
        return false;
    const QList<QByteArray> lines = ReadAll(pub).split('\n');
    // An unreadable file ends here too: splitting empty bytes gives a list of one empty item.
    if (lines.size() < 2)
        return false;
    *keyLine = QString::fromLatin1(lines.at(1).trimmed());
    return !keyLine->isEmpty();
}

QString PackageFactory::FreshFolder()
{
    const QString folder = m_dir.filePath(QStringLiteral("work%1").arg(++m_nFolders));
    QDir().mkpath(folder);
    return folder;
}

// Minisign signs files, not streams, so the data is written out first; the signature appears
// beside it under the same name plus ".minisig".
QByteArray PackageFactory::Sign(const QByteArray &data, const QString &trustedComment, Signer signer, bool legacy)
{
    const QString file = FreshFolder() + QLatin1String("/data");
    if (!WriteAll(file, data) || !SignFile(file, trustedComment, signer, legacy))
        return QByteArray();
    return ReadAll(file + QLatin1String(".minisig"));
}

bool PackageFactory::SignFile(const QString &path, const QString &trustedComment, Signer signer, bool legacy)
{
    const QString key = m_dir.filePath(signer == Signer::Trusted ? QStringLiteral("trusted.key")
                                                                 : QStringLiteral("other.key"));
    QStringList arguments{QStringLiteral("-S"), QStringLiteral("-W"), QStringLiteral("-s"), key,
                          QStringLiteral("-m"), path, QStringLiteral("-t"), trustedComment};
    if (legacy)
        arguments << QStringLiteral("-l");
    return RunTool(QStringLiteral("minisign"), arguments);
}

// Lays the entries out as real files and links before zipping, so a name has to be one that stays
// below the tree; names with parent steps go through Craft(). The header fields declaredSize, crc,
// flags and deflate have no effect here.
QByteArray PackageFactory::Zip(const QList<Entry> &entries)
{
    const QString folder = FreshFolder();
    const QString tree = folder + QLatin1String("/tree");
    QStringList names;
    for (const Entry &entry : entries) {
        const QString path = tree + QLatin1Char('/') + entry.name;
        if (entry.kind == Kind::Dir) {
            QDir().mkpath(path);
        } else if (entry.kind == Kind::Symlink) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!QFile::link(QString::fromUtf8(entry.data), path))
                return QByteArray();
        } else if (!WriteAll(path, entry.data) || !QFile::setPermissions(path, ModePermissions(entry.mode))) {
            return QByteArray();
        }
        names << entry.name;
    }
    const QString archive = folder + QLatin1String("/package.zip");
    return ZipFiles(tree, names, archive) ? ReadAll(archive) : QByteArray();
}

// The tool runs inside folder, so names are stored relative to it, and a relative archivePath
// would be resolved there as well.
bool PackageFactory::ZipFiles(const QString &folder, const QStringList &names, const QString &archivePath)
{
    // -y stores links as links, -X leaves out owner and time extras; no -r, so the
    // archive holds exactly the entries named, in this order.
    return RunTool(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-X"), QStringLiteral("-y"),
                                                      archivePath} + names, folder);
}

QByteArray PackageFactory::Craft(const QList<Entry> &entries, int cutTail, const QByteArray &append)
{
    QJsonArray list;
    for (const Entry &entry : entries) {
        // JSON strings hold text, so the raw bytes travel as base64.
        QJsonObject object{{QStringLiteral("name"), entry.name},
                           {QStringLiteral("data"), QString::fromLatin1(entry.data.toBase64())},
                           {QStringLiteral("kind"), QLatin1String(KindName(entry.kind))},
                           {QStringLiteral("mode"), entry.mode},
                           {QStringLiteral("deflate"), entry.deflate}};
        // A negative field is left out of the JSON, which tells the script to use the true value.
        // A double holds whole numbers exactly up to 2^53, far above the sizes and checksums used.
        if (entry.declaredSize >= 0)
            object.insert(QStringLiteral("declared_size"), double(entry.declaredSize));
        if (entry.crc >= 0)
            object.insert(QStringLiteral("crc"), double(entry.crc));
        if (entry.flags >= 0)
            object.insert(QStringLiteral("flags"), entry.flags);
        list.append(object);
    }
    const QJsonObject spec{{QStringLiteral("entries"), list},
                           {QStringLiteral("cut_tail"), cutTail},
                           {QStringLiteral("append"), QString::fromLatin1(append.toBase64())}};
    const QString archive = FreshFolder() + QLatin1String("/crafted.zip");
    if (!RunTool(QStringLiteral("python3"), {QString::fromLatin1(kCraftScript), archive}, QString(),
                 QJsonDocument(spec).toJson()))
        return QByteArray();
    return ReadAll(archive);
}

QByteArray PackageFactory::LibraryBytes(const QByteArray &seed)
{
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // escape.
    QByteArray bytes("\x7f" "ELF stand-in library ");
    // The same seed gives the same bytes. Since 10007 is prime, the 4096 numbers all differ: 0,
    // 7919, 5831 and so on.
    for (int i = 0; i < kLibraryRepeats; ++i)
        bytes += seed + QByteArray::number(i * 7919 % 10007);
    return bytes;
}
