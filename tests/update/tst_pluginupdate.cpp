#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "FakeHost.h"
#include "LoopbackServer.h"
#include "PackageFactory.h"
#include "plugin/CMessageManager.h"
#include "update/CPluginUpdater.h"

using mctest::FakeHost;
using mctest::LoopbackServer;
using mctest::ScriptedReply;
using Entry = PackageFactory::Entry;
using Kind = PackageFactory::Kind;
using Signer = PackageFactory::Signer;
/// What lies below a folder: relative path to content. Folders end in '/' and have no
/// content, links show their target, and version.ini shows the version it records.
using Disk = QMap<QString, QByteArray>;

Q_DECLARE_METATYPE(ScriptedReply)

namespace {
constexpr int kWaitMs = 60000;
const char kVersion[] = "3.9.0";
const char kComment[] = "version=3.9.0";
const char kLib[] = "libRQMessageCenter.so";
const char kPackagePath[] = "/pkg/mc.zip";
const char kUrlPlaceholder[] = "@URL@";
const char kNothingRecorded[] = "<none>";

const QString kStateFile = QStringLiteral("MessageCenter/data/version.ini");
const QString kOldLib = QStringLiteral("MessageCenter/data/3.8.9/libRQMessageCenter.so");
const QString kOlderLib = QStringLiteral("MessageCenter/data/del/libRQMessageCenter.so");
const QString kNewLib = QStringLiteral("MessageCenter/data/3.9.0/libRQMessageCenter.so");
const QString kNewFolder = QStringLiteral("MessageCenter/data/3.9.0/");
const QByteArray kOldBytes = "library 3.8.9";
const QByteArray kOlderBytes = "library 3.8.0";
const QByteArray kRecordedPrefix = "recorded:";

enum Before { Fresh, Installed, InstalledWithDel };

QByteArray Recorded(const QString &version)
{
    return kRecordedPrefix + version.toUtf8();
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Disk Snapshot(const QString &root)
{
    Disk disk;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(path);
        if (info.isSymLink())
            disk.insert(relative, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            disk.insert(relative + QLatin1Char('/'), QByteArray());
        else if (relative == kStateFile)
            disk.insert(relative, Recorded(QSettings(path, QSettings::IniFormat)
                                               .value(QStringLiteral("plugin/last_checked"))
                                               .toString()));
        else
            disk.insert(relative, ReadAll(path));
    }
    return disk;
}

/// Adds the folders above every path, as a snapshot lists them.
Disk WithFolders(const Disk &files)
{
    Disk disk = files;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = it.key().endsWith(QLatin1Char('/')) ? it.key().chopped(1) : it.key();
        for (int slash = path.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = path.lastIndexOf(QLatin1Char('/'), slash - 1))
            disk.insert(path.left(slash + 1), QByteArray());
    }
    return disk;
}

Disk BeforeFiles(int before)
{
    Disk disk;
    if (before == Fresh)
        return disk;
    disk.insert(kStateFile, Recorded(QStringLiteral("3.8.9")));
    disk.insert(kOldLib, kOldBytes);
    if (before == InstalledWithDel)
        disk.insert(kOlderLib, kOlderBytes);
    return disk;
}

/// What a failed install leaves over 3.8.9: the new version folder, empty.
Disk AfterFailure()
{
    Disk disk = BeforeFiles(Installed);
    disk.insert(kNewFolder, QByteArray());
    return disk;
}

bool LayOut(const QString &root, const Disk &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (it.key() == kStateFile) {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("plugin/last_checked"),
                              QString::fromUtf8(it.value().mid(kRecordedPrefix.size())));
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

QByteArray Offer(const QString &version, const QString &url = QLatin1String(kUrlPlaceholder))
{
    const QJsonObject data{{QStringLiteral("ver"), version}, {QStringLiteral("url"), url}};
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 1}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

ScriptedReply Reply(int status, const QByteArray &body, const QByteArray &contentType = "application/json")
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

ScriptedReply Package(const QByteArray &zip)
{
    return Reply(200, zip, "application/zip");
}

int Mode(QFile::Permissions permissions)
{
    const QFile::Permission bits[] = {QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner,
                                      QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup,
                                      QFile::ReadOther, QFile::WriteOther, QFile::ExeOther};
    int mode = 0;
    for (const QFile::Permission bit : bits)
        mode = (mode << 1) | (permissions.testFlag(bit) ? 1 : 0);
    return mode;
}

Entry File(const QString &name, const QByteArray &data, int mode = 0755)
{
    Entry entry;
    entry.name = name;
    entry.data = data;
    entry.mode = mode;
    return entry;
}

/// One host with its work folder, one loopback server and one manager whose update
/// check is answered as scripted; the offer's "@URL@" becomes the package's address.
struct Scene
{
    FakeHost host;
    LoopbackServer server;
    std::unique_ptr<CMessageManager> manager;
    QPointer<CPluginUpdater> updater;
    std::unique_ptr<QSignalSpy> checked;
    std::unique_ptr<QSignalSpy> finished;

    bool Start(const Disk &before, const ScriptedReply &package, const CPluginInstaller::Options &options,
               ScriptedReply check = Reply(200, Offer(QLatin1String(kVersion))))
    {
        if (!server.start() || !host.writeUrlConfig(server.baseUrl()) || !LayOut(host.workDir(), before))
            return false;
        check.body.replace(kUrlPlaceholder, (server.baseUrl() + QLatin1String(kPackagePath)).toUtf8());
        server.setReply(FakeHost::kUpdatePath, check);
        server.setReply(kPackagePath, package);
        manager = std::make_unique<CMessageManager>();
        manager->InitDir(host.workDir());
        updater = manager->findChild<CPluginUpdater *>();
        if (!updater)
            return false;
        // The reply cannot be handled before the test returns to the event loop.
        updater->SetInstallOptions(options);
        checked = std::make_unique<QSignalSpy>(updater.data(), &CPluginUpdater::signalCheckFinished);
        finished = std::make_unique<QSignalSpy>(updater.data(), &CPluginUpdater::signalInstallFinished);
        return true;
    }

    Disk OnDisk() const { return Snapshot(host.workDir()); }
};
}

class tst_PluginUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void checkRequest();
    void checkDecision_data();
    void checkDecision();
    void install_data();
    void install();
    void packageFolderCreated();
    void untrustedByThisBuild_data();
    void untrustedByThisBuild();
    void downloadFailure_data();
    void downloadFailure();
    void managerGoes_data();
    void managerGoes();

private:
    CPluginInstaller::Options Options(int timeoutMs = kWaitMs, int idleTimeoutMs = kWaitMs) const;
    QString PackageFile() const;
    QList<Entry> Signed(const QString &name, const QByteArray &data, const QString &comment = QLatin1String(kComment),
                        Signer signer = Signer::Trusted, bool legacy = false);

    PackageFactory m_factory;
    QTemporaryDir m_base;
    std::unique_ptr<QTemporaryDir> m_pTemp;
    QByteArray m_baOriginalTemp;
    QByteArray m_baLib;
};

void tst_PluginUpdate::initTestCase()
{
    QVERIFY(m_factory.Init());
    QVERIFY(m_base.isValid());
    m_baOriginalTemp = qgetenv("TMPDIR");
    m_baLib = PackageFactory::LibraryBytes("3.9.0");
}

// Each case gets a temporary folder of its own, and with it its own package folder.
void tst_PluginUpdate::init()
{
    m_pTemp = std::make_unique<QTemporaryDir>(m_base.filePath(QStringLiteral("tmp-XXXXXX")));
    QVERIFY(m_pTemp->isValid());
    qputenv("TMPDIR", QFile::encodeName(m_pTemp->path()));
}

void tst_PluginUpdate::cleanup()
{
    qputenv("TMPDIR", m_baOriginalTemp);
}

CPluginInstaller::Options tst_PluginUpdate::Options(int timeoutMs, int idleTimeoutMs) const
{
    CPluginInstaller::Options options;
    options.trustedKey = m_factory.TrustedKey();
    options.timeoutMs = timeoutMs;
    options.idleTimeoutMs = idleTimeoutMs;
    return options;
}

QString tst_PluginUpdate::PackageFile() const
{
    return m_pTemp->path() + QLatin1String("/mc/") + QCoreApplication::applicationName() + QLatin1String("/mc_3.9.0.zip");
}

QList<Entry> tst_PluginUpdate::Signed(const QString &name, const QByteArray &data, const QString &comment,
                                      Signer signer, bool legacy)
{
    return {File(name, data), File(name + QLatin1String(".minisig"), m_factory.Sign(data, comment, signer, legacy), 0644)};
}

void tst_PluginUpdate::checkRequest()
{
    Scene scene;
    QVERIFY(scene.host.writeRequestHeaders({{QStringLiteral("X-Extra"), QStringLiteral("1")}}));
    QVERIFY(scene.Start({}, Reply(404, "not found", "text/plain"), Options(), Reply(200, "{\"code\":0}")));
    QTRY_COMPARE_WITH_TIMEOUT(scene.checked->count(), 1, kWaitMs);

    const QList<mctest::RecordedRequest> requests = scene.server.requestsFor(FakeHost::kUpdatePath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).query, QByteArray("pid=1&system=2"));
    // The configured extra headers go to the message requests only.
    QCOMPARE(scene.manager->requestHeaders().value(QStringLiteral("X-Extra")), QStringLiteral("1"));
    QVERIFY(requests.at(0).header("X-Extra").isEmpty());
}

void tst_PluginUpdate::checkDecision_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<int>("packageRequests");

    const QString none = QLatin1String(kNothingRecorded);
    QTest::newRow("first run") << none << 200 << Offer("3.9.0") << true << 1;
    QTest::newRow("3.9.0 offered, 3.9 installed") << "3.9" << 200 << Offer("3.9.0") << true << 1;
    QTest::newRow("empty url still goes on") << "3.8.9" << 200 << Offer("3.9.0", "") << true << 0;
    QTest::newRow("equal") << "3.9.0" << 200 << Offer("3.9.0") << false << 0;
    QTest::newRow("3.9 offered, 3.9.0 installed") << "3.9.0" << 200 << Offer("3.9") << false << 0;
    QTest::newRow("older offered") << "3.9.0" << 200 << Offer("3.8.9") << false << 0;
    QTest::newRow("empty ver") << none << 200 << Offer("") << false << 0;
    QTest::newRow("ver not a number") << none << 200 << Offer("beta") << false << 0;
    QTest::newRow("code as text") << none << 200
                                  << QByteArray("{\"code\":\"1\",\"data\":{\"ver\":\"3.9.0\",\"url\":\"@URL@\"}}")
                                  << false << 0;
    QTest::newRow("code 0") << none << 200 << QByteArray("{\"code\":0,\"data\":{\"ver\":\"3.9.0\",\"url\":\"@URL@\"}}")
                            << false << 0;
    QTest::newRow("data missing") << none << 200 << QByteArray("{\"code\":1}") << false << 0;
    QTest::newRow("data empty") << none << 200 << QByteArray("{\"code\":1,\"data\":{}}") << false << 0;
    QTest::newRow("data not an object") << none << 200 << QByteArray("{\"code\":1,\"data\":[\"3.9.0\"]}") << false << 0;
    QTest::newRow("not JSON") << none << 200 << QByteArray("<html></html>") << false << 0;
    QTest::newRow("HTTP error with an offer") << none << 500 << Offer("3.9.0") << false << 0;
    // Version texts become folder names.
    QTest::newRow("ver with parent steps") << none << 200 << Offer("../../3.9.1") << false << 0;
    QTest::newRow("ver with a slash") << none << 200 << Offer("3.9.1/x") << false << 0;
    QTest::newRow("recorded version with parent steps") << "../../x" << 200 << Offer("3.9.0") << false << 0;
}

void tst_PluginUpdate::checkDecision()
{
    QFETCH(QString, recorded);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, handedOver);
    QFETCH(int, packageRequests);

    Disk before;
    if (recorded != QLatin1String(kNothingRecorded))
        before.insert(kStateFile, Recorded(recorded));
    Scene scene;
    QVERIFY(scene.Start(before, Reply(404, "not found", "text/plain"), Options(), Reply(status, body)));
    QTRY_COMPARE_WITH_TIMEOUT(scene.checked->count(), 1, kWaitMs);
    QCOMPARE(scene.checked->at(0).at(0).toBool(), handedOver);
    if (handedOver) {
        QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
        QCOMPARE(scene.finished->at(0).at(0).toBool(), false);
    }
    QCOMPARE(scene.server.requestCount(kPackagePath), packageRequests);

    // A failed download leaves only the empty version folder; no handover writes nothing.
    Disk expected = before;
    if (handedOver)
        expected.insert(kNewFolder, QByteArray());
    QCOMPARE(scene.OnDisk(), WithFolders(expected));
}

void tst_PluginUpdate::install_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Disk>("after");
    QTest::addColumn<int>("mode");

    const QString lib = QLatin1String(kLib);
    const QByteArray evil = PackageFactory::LibraryBytes("evil");
    const QList<Entry> good = Signed(lib, m_baLib);
    const Disk failed = AfterFailure();

    // Installed: the library is in place and recorded, the previous folder moved to "del".
    QList<Entry> worldWritable = good;
    worldWritable[0].mode = 0777;
    QTest::newRow("over an older version") << int(Installed) << m_factory.Zip(worldWritable)
                                           << Disk{{kStateFile, Recorded("3.9.0")}, {kNewLib, m_baLib},
                                                   {kOlderLib, kOldBytes}}
                                           << 0755;
    QList<Entry> ownerOnly = good;
    ownerOnly[0].mode = 0700;
    QTest::newRow("first install") << int(Fresh) << m_factory.Zip(ownerOnly)
                                   << Disk{{kStateFile, Recorded("3.9.0")}, {kNewLib, m_baLib}} << 0700;
    QTest::newRow("del already there") << int(InstalledWithDel) << m_factory.Zip(good)
                                       << Disk{{kStateFile, Recorded("3.9.0")}, {kNewLib, m_baLib},
                                               {kOldLib, kOldBytes}, {kOlderLib, kOlderBytes}}
                                       << 0755;
    QTest::newRow("legacy signature") << int(Installed) << m_factory.Zip(Signed(lib, m_baLib, kComment, Signer::Trusted, true))
                                      << Disk{{kStateFile, Recorded("3.9.0")}, {kNewLib, m_baLib},
                                              {kOlderLib, kOldBytes}}
                                      << 0755;
    QTest::newRow("two libraries")
        << int(Installed) << m_factory.Zip(Signed("liba.so", "first library") + Signed("libb.so", "second library"))
        << Disk{{kStateFile, Recorded("3.9.0")},
                {QStringLiteral("MessageCenter/data/3.9.0/liba.so"), "first library"},
                {kOlderLib, kOldBytes}}
        << 0755;

    // Nothing installed: the version folder stays empty and 3.8.9 stays recorded.
    Entry folder = File("lib", QByteArray());
    folder.kind = Kind::Dir;
    QTest::newRow("library in a subfolder")
        << int(Installed) << m_factory.Zip(QList<Entry>{folder} + Signed("lib/" + lib, m_baLib)) << failed << -1;
    Entry libraryFolder = File("libplugin.so", QByteArray());
    libraryFolder.kind = Kind::Dir;
    QTest::newRow("folder named like a library first")
        << int(Installed) << m_factory.Zip(QList<Entry>{libraryFolder} + good) << failed << -1;
    QTest::newRow("parent step") << int(Installed) << m_factory.Craft(Signed("../libevil.so", evil)) << failed << -1;
    QTest::newRow("parent steps through a folder")
        << int(Installed) << m_factory.Craft(Signed("a/../../libevil.so", evil)) << failed << -1;
    QTest::newRow("absolute path") << int(Installed) << m_factory.Craft(Signed(m_base.filePath("libevil.so"), evil))
                                   << failed << -1;
    Entry link = File(lib, m_base.filePath("libevil.so").toUtf8(), 0777);
    link.kind = Kind::Symlink;
    QTest::newRow("symbolic link")
        << int(Installed) << m_factory.Zip({link, File(lib + ".minisig", m_factory.Sign(link.data, kComment), 0644)})
        << failed << -1;
    QList<Entry> wrongBytes = good;
    wrongBytes[1].data = m_factory.Sign(evil, kComment);
    QTest::newRow("bad signature") << int(Installed) << m_factory.Zip(wrongBytes) << failed << -1;
    QTest::newRow("signed by another key")
        << int(Installed) << m_factory.Zip(Signed(lib, m_baLib, kComment, Signer::Other)) << failed << -1;
    QTest::newRow("no signature") << int(Installed) << m_factory.Zip({good.at(0)}) << failed << -1;
    QTest::newRow("signed for another version")
        << int(Installed) << m_factory.Zip(Signed(lib, m_baLib, "version=3.8.0")) << failed << -1;
    QList<Entry> huge = good;
    huge[0].declaredSize = 300LL * 1024 * 1024;
    QTest::newRow("huge entry") << int(Installed) << m_factory.Craft(huge) << failed << -1;
    QList<Entry> wrongCrc = good;
    wrongCrc[0].crc = 0x12345678;
    QTest::newRow("wrong CRC") << int(Installed) << m_factory.Craft(wrongCrc) << failed << -1;
}

void tst_PluginUpdate::install()
{
    QFETCH(int, before);
    QFETCH(QByteArray, package);
    QFETCH(Disk, after);
    QFETCH(int, mode);
    QVERIFY(!package.isEmpty());

    // An earlier attempt's package file is replaced, not appended to.
    QVERIFY(QDir().mkpath(QFileInfo(PackageFile()).absolutePath()));
    QFile stale(PackageFile());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale package from an earlier attempt");
    stale.close();

    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(before), Package(package), Options()));
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).toBool(), mode >= 0);

    QCOMPARE(scene.OnDisk(), WithFolders(after));
    QCOMPARE(ReadAll(PackageFile()), package);
    if (mode >= 0) {
        const QString installed = scene.manager->GetCurrentNewPluginDir() + QLatin1Char('/') + QLatin1String(kLib);
        const QString library = QFileInfo::exists(installed) ? installed
                                                             : scene.manager->GetCurrentNewPluginDir() + "/liba.so";
        QCOMPARE(Mode(QFile::permissions(library)), mode);
    }
    QVERIFY(!QFileInfo::exists(m_base.filePath(QStringLiteral("libevil.so"))));
}

// The disk cache makes the package folder at start; the install does not rely on it.
void tst_PluginUpdate::packageFolderCreated()
{
    const QByteArray package = m_factory.Zip(Signed(QLatin1String(kLib), m_baLib));
    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Fresh), Package(package), Options()));
    const QString folder = QFileInfo(PackageFile()).absolutePath();
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QDir(folder).removeRecursively());

    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).toBool(), true);
    QCOMPARE(ReadAll(PackageFile()), package);
}

void tst_PluginUpdate::untrustedByThisBuild_data()
{
    QTest::addColumn<QString>("key");
    // The build's own key (MC_UPDATE_PUBLIC_KEY) never is the key this test made.
    QTest::newRow("the build's key") << CPluginInstaller::Options::Defaults().trustedKey;
    QTest::newRow("no key") << QString();
}

void tst_PluginUpdate::untrustedByThisBuild()
{
    QFETCH(QString, key);
    CPluginInstaller::Options options = Options();
    options.trustedKey = key;
    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Installed), Package(m_factory.Zip(Signed(QLatin1String(kLib), m_baLib))), options));
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).toBool(), false);
    QCOMPARE(scene.OnDisk(), WithFolders(AfterFailure()));
}

void tst_PluginUpdate::downloadFailure_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("idleTimeoutMs");
    QTest::addColumn<bool>("cutShort");

    const QByteArray zip = m_factory.Zip(Signed(QLatin1String(kLib), m_baLib));
    ScriptedReply truncated = Package(zip);
    truncated.closeMidBody = true;
    ScriptedReply silent = Package(zip);
    silent.neverAnswer = true;
    ScriptedReply trickle = Package(zip);
    trickle.bytesPerChunk = 256;
    trickle.chunkDelayMs = 50;

    QTest::newRow("truncated") << truncated << kWaitMs << kWaitMs << true;
    QTest::newRow("HTTP error") << Reply(404, "not found", "text/plain") << kWaitMs << kWaitMs << false;
    QTest::newRow("not a zip") << Reply(200, "<html><body>Maintenance</body></html>", "text/html") << kWaitMs << kWaitMs
                               << false;
    QTest::newRow("never answers") << silent << kWaitMs << 300 << true;
    QTest::newRow("trickles past the time-out") << trickle << 300 << kWaitMs << true;
}

// Whatever arrived is kept as the package file, and it fails as an archive.
void tst_PluginUpdate::downloadFailure()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(int, timeoutMs);
    QFETCH(int, idleTimeoutMs);
    QFETCH(bool, cutShort);

    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Installed), reply, Options(timeoutMs, idleTimeoutMs)));
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).toBool(), false);

    QCOMPARE(scene.OnDisk(), WithFolders(AfterFailure()));
    QVERIFY(QFileInfo::exists(PackageFile()));
    const QByteArray received = ReadAll(PackageFile());
    if (cutShort) {
        QVERIFY(received.size() < reply.body.size());
        QVERIFY(reply.body.startsWith(received));
    } else {
        QCOMPARE(received, reply.body);
    }
}

void tst_PluginUpdate::managerGoes_data()
{
    QTest::addColumn<bool>("duringDownload");
    QTest::newRow("during the check") << false;
    QTest::newRow("during the download") << true;
}

// Deleting the manager abandons the check or stops and joins the install thread, and
// nothing is written afterwards.
void tst_PluginUpdate::managerGoes()
{
    QFETCH(bool, duringDownload);
    ScriptedReply silent;
    silent.neverAnswer = true;
    const ScriptedReply check = duringDownload ? Reply(200, Offer(QLatin1String(kVersion))) : silent;

    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Installed), silent, Options(), check));
    const QByteArray waitedOn = duringDownload ? QByteArray(kPackagePath) : QByteArray(FakeHost::kUpdatePath);
    QTRY_COMPARE_WITH_TIMEOUT(scene.server.requestCount(waitedOn), 1, kWaitMs);
    const QPointer<QThread> thread = scene.updater->findChild<QThread *>();
    QCOMPARE(thread.isNull(), !duringDownload);

    scene.manager.reset();
    QVERIFY(scene.updater.isNull());
    QVERIFY(thread.isNull());
    QCOMPARE(scene.OnDisk(), WithFolders(BeforeFiles(Installed)));
    QVERIFY(!QFileInfo::exists(PackageFile()));
}

QTEST_GUILESS_MAIN(tst_PluginUpdate)
#include "tst_pluginupdate.moc"
