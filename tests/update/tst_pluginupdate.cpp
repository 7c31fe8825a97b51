/*
 * Runs complete update checks and installs through a real CMessageManager against a loopback
 * server, then compares what is on disk with an expected picture. A test describes the work folder
 * as a Disk map, lets Scene::Start() lay it out and start the manager, waits for the updater's
 * check or install signal, and looks at the outcome, the request counts and the files. The
 * environment variables for temporary and cache folders are process-wide state: init() points them
 * at new folders before each case and cleanup() puts them back, so a Scene must be created between
 * the two. All packages come from one PackageFactory, whose key pairs last for the whole run.
 */
#include <memory>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "FakeHost.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "LoopbackServer.h"
#include "PackageFactory.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"
#include "server/BoundedReply_p.h"
#include "update/CPluginUpdater_p.h"
#include "update/CUpdateVersion.h"

using mctest::FakeHost;
using mctest::FileSizeLimit;
using mctest::LogCapture;
using mctest::LoopbackServer;
using mctest::ScriptedReply;
using Entry = PackageFactory::Entry;
using Kind = PackageFactory::Kind;
using Signer = PackageFactory::Signer;
using Outcome = CPluginInstaller::Outcome;
using CheckOutcome = CPluginUpdater::CheckOutcome;
/// What lies below a folder: relative path to content. Folders end in '/' and have no
/// content, links show their target, and version.ini shows the version it records.
using Disk = QMap<QString, QByteArray>;

// Test data columns store their values in QVariant, which needs these two types registered.
Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(BoundedReply::Limits)

namespace {
// An upper bound, not a delay: the waits return as soon as their condition holds, so it is spent
// in full just when a case fails.
constexpr int kWaitMs = 60000;
const char kVersion[] = "3.9.0";
const char kComment[] = "version=3.9.0";
const char kLib[] = "libRQMessageCenter.so";
const char kPackagePath[] = "/pkg/mc.zip";
// Test rows are built before the server has started, so they cannot know its address.
// Scene::Start() puts the real one in.
const char kUrlPlaceholder[] = "@URL@";
// Stands for a missing version.ini, which is not the same as a file that records an empty version.
const char kNothingRecorded[] = "<none>";
// The part of the text that the warnings for the running module and for the installed version
// share; the tests look for it as a substring.
const char kReplayWarning[] = "update package refused, older than the";

// These paths are relative to the host's work folder, because Snapshot() produces its keys in that
// form.
const QString kStateFile = QStringLiteral("MessageCenter/data/version.ini");
const QString kOldLib = QStringLiteral("MessageCenter/data/3.8.9/libRQMessageCenter.so");
// Before an install this holds kOlderBytes, if it exists at all. After one that moved 3.8.9 aside,
// the same path holds kOldBytes.
const QString kOlderLib = QStringLiteral("MessageCenter/data/del/libRQMessageCenter.so");
const QString kNewLib = QStringLiteral("MessageCenter/data/3.9.0/libRQMessageCenter.so");
const QString kDelFolder = QStringLiteral("MessageCenter/data/del/");
const QByteArray kOldBytes = "library 3.8.9";
const QByteArray kOlderBytes = "library 3.8.0";
// Marks a value as the version read from the settings file instead of raw file content. LayOut()
// cuts it off again before writing.
const QByteArray kRecordedPrefix = "recorded:";

// Unscoped, so the values convert to the int that the data column and BeforeFiles() use.
enum Before { Fresh, Installed, InstalledWithDel, InstalledWithEmptyDel };

QByteArray Recorded(const QString &version)
{
    return kRecordedPrefix + version.toUtf8();
}

// A missing file and an empty one look the same here, so tests that care also ask whether the file
// exists.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns a folder into a map that QCOMPARE can check in one step, so a leftover file or folder
// fails a test just as a missing one does. The settings file is reduced to the version it records,
// which keeps its exact layout out of the comparison.
Disk Snapshot(const QString &root)
{
    Disk disk;
    const QDir base(root);
    // The Hidden and System filters bring in dot files, broken links and special files, which
    // would otherwise go unnoticed. Without FollowSymlinks the iterator does not descend into
    // linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(path);
        // Links are tested first because isDir() follows them: a link to a folder would be listed
        // as a real folder.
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
    // Expected states can then name just their files. For "MessageCenter/data/3.9.0/x.so" the loop
    // adds "MessageCenter/data/3.9.0/", "MessageCenter/data/" and "MessageCenter/".
    Disk disk = files;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = it.key().endsWith(QLatin1Char('/')) ? it.key().chopped(1) : it.key();
        // The test for slash > 0 also keeps the next search from starting at -1, which Qt takes as
        // the end of the string and which would start the walk over.
        for (int slash = path.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = path.lastIndexOf(QLatin1Char('/'), slash - 1))
            disk.insert(path.left(slash + 1), QByteArray());
    }
    return disk;
}

// Apart from Fresh, every state has 3.8.9 recorded and its library in place; the two others add a
// "del" folder with an older library or with nothing in it.
Disk BeforeFiles(int before)
{
    Disk disk;
    if (before == Fresh)
        return disk;
    disk.insert(kStateFile, Recorded(QStringLiteral("3.8.9")));
    disk.insert(kOldLib, kOldBytes);
    if (before == InstalledWithDel)
        disk.insert(kOlderLib, kOlderBytes);
    if (before == InstalledWithEmptyDel)
        disk.insert(kDelFolder, QByteArray());
    return disk;
}

bool LayOut(const QString &root, const Disk &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        // For a key that ends in a slash the absolute path is the folder itself, so this call
        // already creates it and the loop can go on to the next key.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (it.key().endsWith(QLatin1Char('/')))
            continue;
        if (it.key() == kStateFile) {
            // QSettings writes its file no later than its destruction, so leaving this block puts
            // the version on disk before a manager reads it.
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

// Builds the server's answer for an available update: code 1 and a data object with ver and url.
// Left at its default, the url is the placeholder that Scene::Start() replaces.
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

// The reverse of the factory's mode conversion. The flags run from owner read to others' execute
// and each one shifts the result left: rwx gives 7, adding r-x gives 075, and another r-x gives
// 0755.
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

// The default mode is that of a library, 0755, not the 0644 of a plain Entry; signatures and text
// files pass 0644 themselves.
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
    // Members are destroyed in reverse order, so the spies and the manager go before the server
    // and the work folder that the manager uses.
    FakeHost host;
    LoopbackServer server;
    std::unique_ptr<CMessageManager> manager;
    // Owned by the manager. The pointer turns null when the manager deletes the updater, which
    // managerGoes() relies on.
    QPointer<CPluginUpdater> updater;
    std::unique_ptr<QSignalSpy> checked;
    std::unique_ptr<QSignalSpy> finished;

    // Brings everything up to the point where the check is under way but not answered. False means
    // the set-up failed; a test must then stop, because the manager, updater and spies may not
    // exist.
    bool Start(const Disk &before, const ScriptedReply &package, const CPluginInstaller::Options &options,
               ScriptedReply check = Reply(200, Offer(QLatin1String(kVersion))))
    {
        // The old state has to be on disk before InitDir(), since the check compares the offer
        // with the version recorded there.
        if (!server.start() || !host.writeUrlConfig(server.baseUrl()) || !LayOut(host.workDir(), before))
            return false;
        // Works on the raw bytes, so hand-written JSON is covered too, and a body without the
        // placeholder stays as it is.
        check.body.replace(kUrlPlaceholder, (server.baseUrl() + QLatin1String(kPackagePath)).toUtf8());
        server.setReply(FakeHost::kUpdatePath, check);
        server.setReply(kPackagePath, package);
        manager = std::make_unique<CMessageManager>();
        manager->InitDir(host.workDir());
        updater = manager->findChild<CPluginUpdater *>();
        if (!updater)
            return false;
        // The reply cannot be handled before the test returns to the event loop.
        CPluginUpdaterTestAccess::SetInstallOptions(*updater, options);
        // Connected before control returns to the event loop, so neither signal can be missed.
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
    void checkAlwaysFromNetwork();
    void install_data();
    void install();
    void packageFolder_data();
    void packageFolder();
    void packageAddress_data();
    void packageAddress();
    void untrustedByThisBuild_data();
    void untrustedByThisBuild();
    void downloadFailure_data();
    void downloadFailure();
    void managerGoes_data();
    void managerGoes();
    void replayAfterInstall_data();
    void replayAfterInstall();
    void installRefusesOlder_data();
    void installRefusesOlder();
    void shortWrite_data();
    void shortWrite();

private:
    CPluginInstaller::Options Options() const;
    QString PackageFolder() const;
    QString PackageFile() const;
    QList<Entry> Signed(const QString &name, const QByteArray &data, const QString &comment = QLatin1String(kComment),
                        Signer signer = Signer::Trusted, bool legacy = false);

    PackageFactory m_factory;
    // Lives for the whole run and holds the folders of the single cases. It is also where the
    // hostile packages aim their libevil.so and where the secret file of the address test lies.
    QTemporaryDir m_base;
    std::unique_ptr<QTemporaryDir> m_pTemp;
    QByteArray m_baOriginalTemp;
    QByteArray m_baOriginalCache;
    // The library bytes that the good packages carry; expected disk states compare against them.
    QByteArray m_baLib;
};

void tst_PluginUpdate::initTestCase()
{
    QVERIFY(m_factory.Init());
    QVERIFY(m_base.isValid());
    m_baOriginalTemp = qgetenv("TMPDIR");
    m_baOriginalCache = qgetenv("XDG_CACHE_HOME");
    m_baLib = PackageFactory::LibraryBytes("3.9.0");
    // The packages offered here are newer than the running module.
    QVERIFY2(CUpdateVersion::IsNewer(QLatin1String(kVersion), QStringLiteral(MESSAGECENTER_VERSION_STR)),
             "the tests' package version must be newer than the module's own");
}

// Each case gets temporary and cache folders of its own, and with them its own package folder.
void tst_PluginUpdate::init()
{
    // Assigning the new folder deletes the one of the previous case with all its contents.
    m_pTemp = std::make_unique<QTemporaryDir>(m_base.filePath(QStringLiteral("tmp-XXXXXX")));
    QVERIFY(m_pTemp->isValid());
    // These must be set before a manager exists, because the temporary and cache locations are
    // derived from them. The cache folder itself is not created, so a test can tell whether an
    // install got far enough to make one.
    qputenv("TMPDIR", QFile::encodeName(m_pTemp->filePath(QStringLiteral("tmp"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_pTemp->filePath(QStringLiteral("cache"))));
    QVERIFY(QDir().mkpath(m_pTemp->filePath(QStringLiteral("tmp"))));
}

// Runs after each data row, failed ones included, so limits overridden by one row do not reach the
// next.
void tst_PluginUpdate::cleanup()
{
    BoundedReplyLimits::Reset();
    qputenv("TMPDIR", m_baOriginalTemp);
    qputenv("XDG_CACHE_HOME", m_baOriginalCache);
}

CPluginInstaller::Options tst_PluginUpdate::Options() const
{
    // The production floor: the running module's own version.
    CPluginInstaller::Options options = CPluginInstaller::Options::Defaults();
    // The factory's key replaces the built-in one because the packages are signed with it; the
    // other options stay as they are in production.
    options.trustedKey = m_factory.TrustedKey();
    return options;
}

// Has to be the folder the installer itself uses: the cache location followed by "packages". It
// changes with each case because init() moves the cache.
QString tst_PluginUpdate::PackageFolder() const
{
    return m_pTemp->filePath(QStringLiteral("cache/")) + QCoreApplication::applicationName() + QLatin1String("/packages");
}

QString tst_PluginUpdate::PackageFile() const
{
    return PackageFolder() + QLatin1String("/mc_3.9.0.zip");
}

// Returns the library at index 0 and its signature at index 1; install_data() changes entries by
// these positions. The signature always fits name and data, so a row that wants a mismatch has to
// replace it afterwards.
QList<Entry> tst_PluginUpdate::Signed(const QString &name, const QByteArray &data, const QString &comment,
                                      Signer signer, bool legacy)
{
    return {File(name, data), File(name + QLatin1String(".minisig"), m_factory.Sign(data, comment, signer, legacy), 0644)};
}

// The answer carries code 0, so the check ends without an offer and nothing but the check request
// itself is examined.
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
    QCOMPARE(CMessageManagerTestAccess::requestHeaders(*scene.manager).value(QStringLiteral("X-Extra")),
             QStringLiteral("1"));
    // The comparison above shows that the manager did load the header. Without it, this line would
    // also pass if the configuration had never been read.
    QVERIFY(requests.at(0).header("X-Extra").isEmpty());
}

// The last column is the number of package downloads expected. An offer leads to one, unless its
// url is empty; the other decisions lead to none.
void tst_PluginUpdate::checkDecision_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<CheckOutcome>("decision");
    QTest::addColumn<int>("packageRequests");

    const QString none = QLatin1String(kNothingRecorded);
    QTest::newRow("first run") << none << 200 << Offer("3.9.0") << CheckOutcome::Offered << 1;
    // Versions are not padded with zeros: 3.9.0 counts as newer than 3.9. A row further down
    // checks the reverse, where 3.9 is older than 3.9.0.
    QTest::newRow("3.9.0 offered, 3.9 installed") << "3.9" << 200 << Offer("3.9.0") << CheckOutcome::Offered << 1;
    // The check decides on the version alone. The missing address is found by the install, which
    // then reports NotWebAddress without sending a request.
    QTest::newRow("empty url still goes on") << "3.8.9" << 200 << Offer("3.9.0", "") << CheckOutcome::Offered << 0;
    QTest::newRow("equal") << "3.9.0" << 200 << Offer("3.9.0") << CheckOutcome::NotNewer << 0;
    // A suffix such as -rc1 ranks a version below its release, so this is an upgrade and the next
    // row a step back.
    QTest::newRow("release over its candidate") << "3.9.0-rc1" << 200 << Offer("3.9.0") << CheckOutcome::Offered << 1;
    QTest::newRow("candidate over its release") << "3.9.0" << 200 << Offer("3.9.0-rc1") << CheckOutcome::OlderThanInstalled << 0;
    QTest::newRow("build data recorded") << "3.9.0+1" << 200 << Offer("3.9.1") << CheckOutcome::Offered << 1;
    QTest::newRow("build data offered") << "3.9.0" << 200 << Offer("3.9.1+1") << CheckOutcome::Offered << 1;
    QTest::newRow("3.9 offered, 3.9.0 installed") << "3.9.0" << 200 << Offer("3.9") << CheckOutcome::OlderThanInstalled << 0;
    QTest::newRow("older offered") << "3.9.0" << 200 << Offer("3.8.9") << CheckOutcome::OlderThanInstalled << 0;
    // Older than the running module: a replay, even with nothing installed. The same
    // version again is a repair.
    QTest::newRow("older than the running module") << none << 200 << Offer("3.0.0") << CheckOutcome::OlderThanRunning
                                                   << 0;
    // The version macro is a string literal, so the suffix is joined on at compile time and the
    // row stays right when the module's version changes.
    QTest::newRow("candidate of the running module") << none << 200 << Offer(MESSAGECENTER_VERSION_STR "-rc1")
                                                     << CheckOutcome::OlderThanRunning << 0;
    QTest::newRow("running module's version again") << none << 200 << Offer(MESSAGECENTER_VERSION_STR)
                                                    << CheckOutcome::Offered << 1;
    QTest::newRow("empty ver") << none << 200 << Offer("") << CheckOutcome::OfferedVersionNotPlain << 0;
    // The text would do as a folder name, so it is not rejected like the empty one; it merely does
    // not count as newer.
    QTest::newRow("ver not a number") << none << 200 << Offer("beta") << CheckOutcome::NotNewer << 0;
    // The code must be the number 1. The same digit as a string is no offer, although the data
    // beside it is complete.
    QTest::newRow("code as text") << none << 200
                                  << QByteArray("{\"code\":\"1\",\"data\":{\"ver\":\"3.9.0\",\"url\":\"@URL@\"}}")
                                  << CheckOutcome::NoOffer << 0;
    QTest::newRow("code 0") << none << 200 << QByteArray("{\"code\":0,\"data\":{\"ver\":\"3.9.0\",\"url\":\"@URL@\"}}")
                            << CheckOutcome::NoOffer << 0;
    QTest::newRow("data missing") << none << 200 << QByteArray("{\"code\":1}") << CheckOutcome::NoData << 0;
    QTest::newRow("data empty") << none << 200 << QByteArray("{\"code\":1,\"data\":{}}") << CheckOutcome::NoData << 0;
    QTest::newRow("data not an object") << none << 200 << QByteArray("{\"code\":1,\"data\":[\"3.9.0\"]}")
                                        << CheckOutcome::NoData << 0;
    QTest::newRow("not JSON") << none << 200 << QByteArray("<html></html>") << CheckOutcome::NotJson << 0;
    // The body holds a good offer, so this shows that the HTTP status is looked at before the
    // content.
    QTest::newRow("HTTP error with an offer") << none << 500 << Offer("3.9.0") << CheckOutcome::NetworkFailed << 0;
    // Version texts become folder names.
    QTest::newRow("ver with parent steps") << none << 200 << Offer("../../3.9.1") << CheckOutcome::OfferedVersionNotPlain
                                           << 0;
    QTest::newRow("ver with a slash") << none << 200 << Offer("3.9.1/x") << CheckOutcome::OfferedVersionNotPlain << 0;
    // The recorded version is used in paths as well, so it gets the same test as the offered one,
    // and a good offer does not make up for it.
    QTest::newRow("recorded version with parent steps") << "../../x" << 200 << Offer("3.9.0")
                                                        << CheckOutcome::RecordedVersionNotPlain << 0;
}

void tst_PluginUpdate::checkDecision()
{
    QFETCH(QString, recorded);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(CheckOutcome, decision);
    QFETCH(int, packageRequests);

    Disk before;
    if (recorded != QLatin1String(kNothingRecorded))
        before.insert(kStateFile, Recorded(recorded));
    // Declared before the scene so that it captures from the start of the check and outlives the
    // manager.
    LogCapture log;
    Scene scene;
    QVERIFY(scene.Start(before, Reply(404, "not found", "text/plain"), Options(), Reply(status, body)));
    QTRY_COMPARE_WITH_TIMEOUT(scene.checked->count(), 1, kWaitMs);
    QCOMPARE(scene.checked->at(0).at(0).value<CheckOutcome>(), decision);
    const bool replay = decision == CheckOutcome::OlderThanRunning || decision == CheckOutcome::OlderThanInstalled;
    // Exactly one warning for a refused older version; with the other decisions this text must not
    // appear at all.
    QCOMPARE(log.textsOf(QtWarningMsg).filter(QLatin1String(kReplayWarning)).size(), replay ? 1 : 0);
    // An offer starts the install by itself, so the test has to wait for its end before it counts
    // requests and looks at the disk.
    if (decision == CheckOutcome::Offered) {
        QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
        // The package address answers 404, so a request that was sent ends as DownloadFailed. The
        // one row without a request is the offer with the empty url.
        const Outcome outcome = packageRequests > 0 ? Outcome::DownloadFailed : Outcome::NotWebAddress;
        QCOMPARE(scene.finished->at(0).at(0).value<Outcome>(), outcome);
    }
    QCOMPARE(scene.server.requestCount(kPackagePath), packageRequests);

    // A failed install leaves nothing behind, neither package nor version folder.
    QCOMPARE(scene.OnDisk(), WithFolders(before));
    QVERIFY(!QFileInfo::exists(PackageFile()));
}

// The check never takes its answer from the disk cache: a "no update" that the server let
// be cached for a day does not hide the offer made at the next start.
void tst_PluginUpdate::checkAlwaysFromNetwork()
{
    ScriptedReply noUpdate = Reply(200, "{\"code\":0}");
    // With max-age=86400 the answer stays fresh for a day, so a request allowed to use the cache
    // would be answered without asking the server.
    noUpdate.headers = {{"Cache-Control", "public, max-age=86400"},
                        {"Last-Modified", QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::RFC2822Date).toLatin1()}};
    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Installed), Reply(404, "not found", "text/plain"), Options(), noUpdate));
    QTRY_COMPARE_WITH_TIMEOUT(scene.checked->count(), 1, kWaitMs);
    QCOMPARE(scene.checked->at(0).at(0).value<CheckOutcome>(), CheckOutcome::NoOffer);
    // The first manager is gone before its cache folder is opened a second time below, and before
    // another manager takes over the work folder.
    scene.manager.reset();
    // The answer is in the disk cache, which a request allowed to use it would take.
    QNetworkDiskCache cache;
    // Has to match the cache folder of the module. The temporary location follows TMPDIR, so it
    // lies within this case's own folders.
    cache.setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1String("/mc/")
                            + QCoreApplication::applicationName());
    // Cache entries are found by their complete address, so the query has to be the one the
    // updater sends.
    const QUrl checkUrl(scene.server.baseUrl() + QLatin1String(FakeHost::kUpdatePath) + QLatin1String("?pid=1&system=2"));
    // Confirms the premise: if nothing had been cached, the rest of the test would pass without
    // proving anything.
    QVERIFY(cache.metaData(checkUrl).isValid());

    // The url is written out here because the placeholder is replaced in Scene::Start() alone.
    scene.server.setReply(FakeHost::kUpdatePath, Reply(200, Offer(QLatin1String(kVersion),
                                                                  scene.server.baseUrl() + QLatin1String(kPackagePath))));
    CMessageManager restarted;
    restarted.InitDir(scene.host.workDir());
    CPluginUpdater *updater = restarted.findChild<CPluginUpdater *>();
    QVERIFY(updater);
    QSignalSpy checked(updater, &CPluginUpdater::signalCheckFinished);
    QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, kWaitMs);
    QCOMPARE(checked.at(0).at(0).value<CheckOutcome>(), CheckOutcome::Offered);
    // One request from each manager; a count of 1 would mean that the second took its answer from
    // the cache.
    QCOMPARE(scene.server.requestCount(FakeHost::kUpdatePath), 2);
}

// Each row gives the state before, the package, the outcome and the complete state afterwards. A
// mode of -1 means that no library was installed whose permissions could be checked.
void tst_PluginUpdate::install_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<Disk>("after");
    QTest::addColumn<int>("mode");

    const QString lib = QLatin1String(kLib);
    const QByteArray evil = PackageFactory::LibraryBytes("evil");
    const QList<Entry> good = Signed(lib, m_baLib);
    // A refused package has to leave the disk as it was, so the expected result is simply the
    // state before.
    const Disk failed = BeforeFiles(Installed);

    // Installed: the library is in place and recorded, the previous folder moved to "del".
    QList<Entry> worldWritable = good;
    // The archive says 0777 but 0755 is expected: write permission for group and others is taken
    // away. The 0700 of the next row stays, so nothing is added either.
    worldWritable[0].mode = 0777;
    // The library of 3.8.9 now lies in "del", which is why kOlderLib carries kOldBytes here.
    const Disk overOlder{{kStateFile, Recorded("3.9.0")}, {kNewLib, m_baLib}, {kOlderLib, kOldBytes}};
    QTest::newRow("over an older version") << int(Installed) << m_factory.Zip(worldWritable) << Outcome::Installed
                                           << overOlder << 0755;
    QList<Entry> ownerOnly = good;
    ownerOnly[0].mode = 0700;
    QTest::newRow("first install") << int(Fresh) << m_factory.Zip(ownerOnly) << Outcome::Installed
                                   << Disk{{kStateFile, Recorded("3.9.0")}, {kNewLib, m_baLib}} << 0700;
    // A "del" that already holds a version is not replaced: 3.8.0 stays in it and the 3.8.9 folder
    // stays where it was.
    QTest::newRow("del already there") << int(InstalledWithDel) << m_factory.Zip(good) << Outcome::Installed
                                       << Disk{{kStateFile, Recorded("3.9.0")}, {kNewLib, m_baLib},
                                               {kOldLib, kOldBytes}, {kOlderLib, kOlderBytes}}
                                       << 0755;
    // An empty "del" holds no earlier version: the previous one takes its place.
    QTest::newRow("empty del already there") << int(InstalledWithEmptyDel) << m_factory.Zip(good) << Outcome::Installed
                                             << overOlder << 0755;
    QTest::newRow("legacy signature") << int(Installed)
                                      << m_factory.Zip(Signed(lib, m_baLib, kComment, Signer::Trusted, true))
                                      << Outcome::Installed << overOlder << 0755;
    // Of two signed libraries just the first in archive order is installed; libb.so must not
    // appear on disk.
    QTest::newRow("two libraries")
        << int(Installed) << m_factory.Zip(Signed("liba.so", "first library") + Signed("libb.so", "second library"))
        << Outcome::Installed
        << Disk{{kStateFile, Recorded("3.9.0")},
                {QStringLiteral("MessageCenter/data/3.9.0/liba.so"), "first library"},
                {kOlderLib, kOldBytes}}
        << 0755;

    // Nothing installed: no version folder stays behind and 3.8.9 stays recorded.
    Entry folder = File("lib", QByteArray());
    // Zip() then makes a real folder of this entry, and the archive stores it with a trailing
    // slash.
    folder.kind = Kind::Dir;
    QTest::newRow("library in a subfolder") << int(Installed)
                                            << m_factory.Zip(QList<Entry>{folder} + Signed("lib/" + lib, m_baLib))
                                            << Outcome::NoFolderForLibrary << failed << -1;
    Entry libraryFolder = File("libplugin.so", QByteArray());
    libraryFolder.kind = Kind::Dir;
    // Stored as "libplugin.so/": the name the reader shows is not the stored one.
    QTest::newRow("folder named like a library first") << int(Installed)
                                                       << m_factory.Zip(QList<Entry>{libraryFolder} + good)
                                                       << Outcome::UnsafePath << failed << -1;
    // Made with Craft() because Zip() lays its entries out as real files, and this name would put
    // one outside the tree. The signature is valid, so the refusal has to come from the path.
    QTest::newRow("parent step") << int(Installed) << m_factory.Craft(Signed("../libevil.so", evil))
                                 << Outcome::UnsafePath << failed << -1;
    // The path begins with an ordinary folder name but resolves to "../libevil.so", so a test of
    // its beginning would not be enough.
    QTest::newRow("parent steps through a folder") << int(Installed) << m_factory.Craft(Signed("a/../../libevil.so", evil))
                                                   << Outcome::UnsafePath << failed << -1;
    QTest::newRow("absolute path") << int(Installed) << m_factory.Craft(Signed(m_base.filePath("libevil.so"), evil))
                                   << Outcome::UnsafePath << failed << -1;
    // For a link, data is the target path, and the signature below is made over that same text. A
    // correct signature therefore does not help; the kind of the entry decides.
    Entry link = File(lib, m_base.filePath("libevil.so").toUtf8(), 0777);
    link.kind = Kind::Symlink;
    QTest::newRow("symbolic link")
        << int(Installed) << m_factory.Zip({link, File(lib + ".minisig", m_factory.Sign(link.data, kComment), 0644)})
        << Outcome::NotAFile << failed << -1;
    QList<Entry> wrongBytes = good;
    // Key and version are right and the signature is genuine, but it was made over other bytes.
    wrongBytes[1].data = m_factory.Sign(evil, kComment);
    QTest::newRow("bad signature") << int(Installed) << m_factory.Zip(wrongBytes) << Outcome::SignatureBad << failed << -1;
    QTest::newRow("signed by another key") << int(Installed)
                                           << m_factory.Zip(Signed(lib, m_baLib, kComment, Signer::Other))
                                           << Outcome::SignatureKeyForeign << failed << -1;
    QTest::newRow("no signature") << int(Installed) << m_factory.Zip({good.at(0)}) << Outcome::SignatureMissing << failed
                                  << -1;
    QTest::newRow("signed for another version") << int(Installed)
                                                << m_factory.Zip(Signed(lib, m_baLib, "version=3.8.0"))
                                                << Outcome::SignatureVersionWrong << failed << -1;
    QList<Entry> huge = good;
    // The header claims 314572800 bytes while the data is some 36 KB, so the refusal can come from
    // the declared size alone.
    huge[0].declaredSize = 300LL * 1024 * 1024;
    QTest::newRow("huge entry") << int(Installed) << m_factory.Craft(huge) << Outcome::EntryTooLarge << failed << -1;
    QList<Entry> wrongCrc = good;
    // Data and signature are intact; the stored checksum is the one thing that is wrong.
    wrongCrc[0].crc = 0x12345678;
    QTest::newRow("wrong CRC") << int(Installed) << m_factory.Craft(wrongCrc) << Outcome::EntryCrcMismatch << failed << -1;
    QList<Entry> lying = good;
    // The data inflates to about four times the size declared, so the header cannot be relied on
    // for how much will come out.
    lying[0].declaredSize = m_baLib.size() / 4;
    QTest::newRow("inflates beyond its size") << int(Installed) << m_factory.Craft(lying) << Outcome::EntryNotAsDeclared
                                              << failed << -1;
    QTest::newRow("no library") << int(Installed) << m_factory.Zip({File("readme.txt", "read me", 0644)})
                                << Outcome::NoLibrary << failed << -1;
}

void tst_PluginUpdate::install()
{
    QFETCH(int, before);
    QFETCH(QByteArray, package);
    QFETCH(Outcome, outcome);
    QFETCH(Disk, after);
    QFETCH(int, mode);
    // Zip() and Craft() return empty bytes when their tool fails. Without this check, such a row
    // would be run as a test of an empty package.
    QVERIFY(!package.isEmpty());

    // An earlier attempt's package file is replaced, not appended to.
    QVERIFY(QDir().mkpath(PackageFolder()));
    QFile stale(PackageFile());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale package from an earlier attempt");
    stale.close();

    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(before), Package(package), Options()));
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).value<Outcome>(), outcome);

    // Compares the whole work folder, so half-written files or an empty version folder left by a
    // failed install are found as well.
    QCOMPARE(scene.OnDisk(), WithFolders(after));
    // An installed package stays; a refused one goes.
    QCOMPARE(ReadAll(PackageFile()), outcome == Outcome::Installed ? package : QByteArray());
    // Needed beside the comparison above, because a missing file and an empty one both read as no
    // bytes.
    QCOMPARE(QFileInfo::exists(PackageFile()), outcome == Outcome::Installed);
    if (mode >= 0) {
        const QString installed = scene.manager->GetCurrentNewPluginDir() + QLatin1Char('/') + QLatin1String(kLib);
        // The row with two libraries installs liba.so instead of the usual name.
        const QString library = QFileInfo::exists(installed) ? installed
                                                             : scene.manager->GetCurrentNewPluginDir() + "/liba.so";
        QCOMPARE(Mode(QFile::permissions(library)), mode);
    }
    // Checked for all rows: this is the target of the absolute path and of the link, so its
    // presence would mean that a package wrote outside its folder.
    QVERIFY(!QFileInfo::exists(m_base.filePath(QStringLiteral("libevil.so"))));
}

// The words in the first column choose what packageFolder() puts at the folder's path; the second
// says whether it has to be moved away.
void tst_PluginUpdate::packageFolder_data()
{
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<bool>("movedAside");
    QTest::newRow("missing") << "" << false;
    QTest::newRow("our folder, open to all") << "folder 0777" << false;
    QTest::newRow("a file") << "file" << true;
    QTest::newRow("a FIFO") << "fifo" << true;
    QTest::newRow("a link to a folder elsewhere") << "link" << true;
}

// The package goes into a folder of the user's own, mode 0700; whatever else stands in
// its place is moved aside without being opened, and the install goes on.
void tst_PluginUpdate::packageFolder()
{
    QFETCH(QString, inPlace);
    QFETCH(bool, movedAside);
    const QString folder = PackageFolder();
    const QString elsewhere = m_pTemp->filePath(QStringLiteral("elsewhere"));
    // Creates the parent alone, so that the path itself is free for whatever the row wants to put
    // there.
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QVERIFY(QDir().mkpath(elsewhere));
    if (inPlace == QLatin1String("folder 0777")) {
        QVERIFY(QDir().mkpath(folder));
        // Set explicitly because the permissions of a new folder are cut down by the umask.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    } else if (inPlace == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (inPlace == QLatin1String("fifo")) {
        // Opening a FIFO for reading blocks until a writer appears, so code that opened it to look
        // inside would hang here until the wait runs out.
        QVERIFY(::mkfifo(QFile::encodeName(folder).constData(), 0600) == 0);
    } else if (inPlace == QLatin1String("link")) {
        // The first argument is the target and the second the new link, so anything written below
        // folder would land in elsewhere.
        QVERIFY(QFile::link(elsewhere, folder));
    }

    const QByteArray package = m_factory.Zip(Signed(QLatin1String(kLib), m_baLib));
    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Fresh), Package(package), Options()));
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).value<Outcome>(), Outcome::Installed);

    const QFileInfo info(folder);
    // Both tests are needed, since isDir() is also true for a link to a folder.
    QVERIFY(info.isDir() && !info.isSymLink());
    QCOMPARE(Mode(info.permissions()), 0700);
    QCOMPARE(ReadAll(PackageFile()), package);
    // Nothing may have been written through the link before it was moved.
    QVERIFY(QDir(elsewhere).isEmpty());
    // The System filter is needed for the FIFO to be listed. The name pattern shows that the old
    // object was renamed next to its former place, not deleted.
    const QStringList aside = QDir(QFileInfo(folder).absolutePath())
                                  .entryList({QStringLiteral("packages.aside-*")}, QDir::AllEntries | QDir::System);
    QCOMPARE(aside.size(), movedAside ? 1 : 0);
}

void tst_PluginUpdate::packageAddress_data()
{
    QTest::addColumn<QString>("address");
    // Points to a file that packageAddress() really creates, so the refusal cannot be explained by
    // a missing file.
    QTest::newRow("file") << QUrl::fromLocalFile(m_base.filePath(QStringLiteral("secret.txt"))).toString();
    QTest::newRow("data") << QStringLiteral("data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/mc.zip");
    // This and the empty address have no scheme at all, so a list of forbidden schemes would let
    // them through.
    QTest::newRow("relative") << QStringLiteral("mc.zip");
    QTest::newRow("empty") << QString();
}

// Only http and https: any other address is refused with one warning, before anything
// is read or written.
void tst_PluginUpdate::packageAddress()
{
    QFETCH(QString, address);
    QFile secret(m_base.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();

    LogCapture log;
    Scene scene;
    // The row's address takes the place of the placeholder, so the reply set for the package path
    // should never be asked for.
    QVERIFY(scene.Start(BeforeFiles(Installed), Package("unused"), Options(), Reply(200, Offer(kVersion, address))));
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).value<Outcome>(), Outcome::NotWebAddress);
    QCOMPARE(log.textsOf(QtWarningMsg).filter(QStringLiteral("update package address refused")).size(), 1);
    QCOMPARE(scene.OnDisk(), WithFolders(BeforeFiles(Installed)));
    // Not even the folder may exist: the address has to be refused before the installer prepares a
    // place for the package.
    QVERIFY(!QFileInfo::exists(PackageFolder()));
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
    // The key is the single difference from a set-up that installs successfully, so the outcome
    // can be put down to it.
    options.trustedKey = key;
    const QByteArray package = m_factory.Zip(Signed(QLatin1String(kLib), m_baLib));
    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Installed), Package(package), options));
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    // A build with a key of its own downloads, and the package fails its signature check;
    // a build without one downloads nothing at all.
    const Outcome outcome = key.isEmpty() ? Outcome::NoTrustedSigner : Outcome::SignatureKeyForeign;
    QCOMPARE(scene.finished->at(0).at(0).value<Outcome>(), outcome);
    QCOMPARE(scene.server.requestCount(kPackagePath), key.isEmpty() ? 0 : 1);
    QCOMPARE(scene.OnDisk(), WithFolders(BeforeFiles(Installed)));
    QVERIFY(!QFileInfo::exists(PackageFile()));
}

// Each row pairs a reply with the limits it runs under. Rows that fail for another reason use the
// production limits, so that no bound gets in the way.
void tst_PluginUpdate::downloadFailure_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<BoundedReply::Limits>("limits");
    QTest::addColumn<Outcome>("outcome");

    const QByteArray zip = m_factory.Zip(Signed(QLatin1String(kLib), m_baLib));
    const BoundedReply::Limits roomy = BoundedReply::LimitsOf(BoundedReply::Kind::Package);
    ScriptedReply truncated = Package(zip);
    truncated.closeMidBody = true;
    ScriptedReply silent = Package(zip);
    silent.neverAnswer = true;

    QTest::newRow("truncated") << truncated << roomy << Outcome::DownloadFailed;
    QTest::newRow("HTTP error") << Reply(404, "not found", "text/plain") << roomy << Outcome::DownloadFailed;
    QTest::newRow("not a zip") << Reply(200, "<html><body>Maintenance</body></html>", "text/html") << roomy
                               << Outcome::NotAnArchive;
    // The second figure, 300 ms, ends the wait for a reply; the overall bound of 60 seconds is too
    // long to be the cause.
    QTest::newRow("never answers") << silent << BoundedReply::Limits{roomy.maxBytes, 300, kWaitMs}
                                   << Outcome::DownloadFailed;
    // Data keeps arriving, so the 1000 ms bound is not what should end it; the overall limit of
    // 500 ms is.
    QTest::newRow("trickles past the overall bound") << ScriptedReply::trickle(zip, 20, "application/zip")
                                                     << BoundedReply::Limits{roomy.maxBytes, 1000, 500}
                                                     << Outcome::DownloadFailed;
    // One byte below the package's size, the smallest excess there can be.
    QTest::newRow("announced beyond the cap") << Package(zip) << BoundedReply::Limits{zip.size() - 1, kWaitMs, kWaitMs}
                                              << Outcome::PackageTooLarge;
    // A body without an end has no length to announce, so the cap has to be applied to the bytes
    // as they arrive; here it is four times the package.
    QTest::newRow("endless") << ScriptedReply::endlessChunks(zip, "application/zip")
                             << BoundedReply::Limits{4 * zip.size(), kWaitMs, kWaitMs} << Outcome::PackageTooLarge;
}

// A package that does not arrive whole and within its bounds is removed with the rest.
void tst_PluginUpdate::downloadFailure()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(BoundedReply::Limits, limits);
    QFETCH(Outcome, outcome);

    // In force before the scene starts, so the download runs under it; cleanup() takes it back
    // even if the test fails half-way.
    BoundedReplyLimits::Override(BoundedReply::Kind::Package, limits);
    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Installed), reply, Options()));
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).value<Outcome>(), outcome);
    QCOMPARE(scene.OnDisk(), WithFolders(BeforeFiles(Installed)));
    QVERIFY(!QFileInfo::exists(PackageFile()));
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
    // During the download the check has to be answered normally, or the package would never be
    // requested; in the other row the check itself hangs.
    const ScriptedReply check = duringDownload ? Reply(200, Offer(QLatin1String(kVersion))) : silent;

    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Installed), silent, Options(), check));
    const QByteArray waitedOn = duringDownload ? QByteArray(kPackagePath) : QByteArray(FakeHost::kUpdatePath);
    // Waits until the request has reached the server, so the manager is deleted in the middle of
    // the work and not before it began.
    QTRY_COMPARE_WITH_TIMEOUT(scene.server.requestCount(waitedOn), 1, kWaitMs);
    // The install thread is a child of the updater and exists only while an install runs, so the
    // check row must find none.
    const QPointer<QThread> thread = scene.updater->findChild<QThread *>();
    QCOMPARE(thread.isNull(), !duringDownload);

    scene.manager.reset();
    QVERIFY(scene.updater.isNull());
    // The pointer is null once the thread object has been destroyed, which has to have happened by
    // the time reset() returns.
    QVERIFY(thread.isNull());
    QCOMPARE(scene.OnDisk(), WithFolders(BeforeFiles(Installed)));
    QVERIFY(!QFileInfo::exists(PackageFile()));
}

void tst_PluginUpdate::replayAfterInstall_data()
{
    QTest::addColumn<QString>("replayed");
    QTest::addColumn<CheckOutcome>("decision");
    QTest::newRow("older than the installed version") << "3.8.9" << CheckOutcome::OlderThanInstalled;
    QTest::newRow("older than the running module") << "3.0.0" << CheckOutcome::OlderThanRunning;
}

// After a newer install, the server offers an older package, validly signed for its own
// version: refused with one warning, nothing downloaded, the install untouched.
void tst_PluginUpdate::replayAfterInstall()
{
    QFETCH(QString, replayed);
    QFETCH(CheckOutcome, decision);
    const QString lib = QLatin1String(kLib);
    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Fresh), Package(m_factory.Zip(Signed(lib, m_baLib))), Options()));
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).value<Outcome>(), Outcome::Installed);
    // Taken after the good install, this is the state that has to survive the replay unchanged.
    const Disk installed = scene.OnDisk();
    QCOMPARE(installed.value(kStateFile), Recorded(QLatin1String(kVersion)));
    // The first manager has to be gone before another one uses the same work folder, as when a
    // host is restarted.
    scene.manager.reset();

    const QByteArray older = PackageFactory::LibraryBytes(replayed.toUtf8());
    const QString url = scene.server.baseUrl() + QLatin1String(kPackagePath);
    // The signature names the replayed version and is valid for it, so a signature check would not
    // stop this package; the comparison of versions has to.
    scene.server.setReply(kPackagePath, Package(m_factory.Zip(Signed(lib, older, QLatin1String("version=") + replayed))));
    scene.server.setReply(FakeHost::kUpdatePath, Reply(200, Offer(replayed, url)));
    // Starts here so that messages from the first install are not counted.
    LogCapture log;
    CMessageManager restarted;
    restarted.InitDir(scene.host.workDir());
    CPluginUpdater *updater = restarted.findChild<CPluginUpdater *>();
    QVERIFY(updater);
    // With the factory's key in place the older package could pass its signature check, so a wrong
    // decision would show as a changed disk.
    CPluginUpdaterTestAccess::SetInstallOptions(*updater, Options());
    QSignalSpy checked(updater, &CPluginUpdater::signalCheckFinished);
    QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, kWaitMs);
    QCOMPARE(checked.at(0).at(0).value<CheckOutcome>(), decision);
    QCOMPARE(log.textsOf(QtWarningMsg).filter(QLatin1String(kReplayWarning)).size(), 1);
    // No thread means that no install was begun, not merely that none has finished yet.
    QVERIFY(!updater->findChild<QThread *>());
    QCOMPARE(scene.server.requestCount(FakeHost::kUpdatePath), 2);
    // The one package request belongs to the first install.
    QCOMPARE(scene.server.requestCount(kPackagePath), 1);
    QCOMPARE(scene.OnDisk(), installed);
}

void tst_PluginUpdate::installRefusesOlder_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("older than the running module") << kNothingRecorded << "3.0.0" << Outcome::OlderThanRunning;
    QTest::newRow("older than the installed version") << "3.9.0" << "3.8.9" << Outcome::OlderThanInstalled;
}

// The install itself refuses an older package, whoever hands it over, before downloading.
void tst_PluginUpdate::installRefusesOlder()
{
    QFETCH(QString, recorded);
    QFETCH(QString, offered);
    QFETCH(Outcome, outcome);
    Disk before;
    if (recorded != QLatin1String(kNothingRecorded))
        before.insert(kStateFile, Recorded(recorded));
    const QByteArray package =
        m_factory.Zip(Signed(QLatin1String(kLib), m_baLib, QLatin1String("version=") + offered));
    Scene scene;
    // Code 0 ends the automatic check without an install, so the one started by hand below is the
    // only one that can report.
    QVERIFY(scene.Start(before, Package(package), Options(), Reply(200, "{\"code\":0}")));
    QTRY_COMPARE_WITH_TIMEOUT(scene.checked->count(), 1, kWaitMs);

    LogCapture log;
    // Goes straight to the install and past the check's own comparison, so the refusal has to be
    // made a second time there.
    scene.manager->DownloadPluginZip(scene.server.baseUrl() + QLatin1String(kPackagePath), offered);
    QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    QCOMPARE(scene.finished->at(0).at(0).value<Outcome>(), outcome);
    QCOMPARE(log.textsOf(QtWarningMsg).filter(QLatin1String(kReplayWarning)).size(), 1);
    QCOMPARE(scene.server.requestCount(kPackagePath), 0);
    QCOMPARE(scene.OnDisk(), WithFolders(before));
    // The package folder does not exist either, so the refusal came before any preparation for the
    // download.
    QVERIFY(!QFileInfo::exists(PackageFolder()));
}

void tst_PluginUpdate::shortWrite_data()
{
    QTest::addColumn<bool>("packageCut");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("the package") << true << Outcome::PackageNotWritten;
    QTest::newRow("the library") << false << Outcome::LibraryNotWritten;
}

// A disk that fills up (a file size limit here) cuts a write short: the install ends as a
// failed write and takes away what it wrote.
void tst_PluginUpdate::shortWrite()
{
    QFETCH(bool, packageCut);
    QFETCH(Outcome, outcome);
    const QByteArray package = m_factory.Zip(Signed(QLatin1String(kLib), m_baLib));
    // A precondition for the limit below: if the package were not smaller than the library, no
    // size could let one through and stop the other.
    QVERIFY(package.size() < m_baLib.size());
    // Half the package, or room for the package but not for the library it holds.
    const rlim_t limit = rlim_t(packageCut ? package.size() / 2 : (package.size() + m_baLib.size()) / 2);

    Scene scene;
    QVERIFY(scene.Start(BeforeFiles(Installed), Package(package), Options()));
    {
        // Takes effect after Start(), so laying out the old state is not affected, and ends with
        // the block, before the results are examined.
        const FileSizeLimit full(limit);
        QVERIFY(full.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(scene.finished->count(), 1, kWaitMs);
    }
    QCOMPARE(scene.finished->at(0).at(0).value<Outcome>(), outcome);
    // The download was made in both rows, so the failure lies in the writing and not in the
    // request.
    QCOMPARE(scene.server.requestCount(kPackagePath), 1);
    QCOMPARE(scene.OnDisk(), WithFolders(BeforeFiles(Installed)));
    QVERIFY(!QFileInfo::exists(PackageFile()));
}

// Creates a QCoreApplication, whose event loop the network and signals need and whose name
// PackageFolder() uses, without requiring a display.
QTEST_GUILESS_MAIN(tst_PluginUpdate)
#include "tst_pluginupdate.moc"
