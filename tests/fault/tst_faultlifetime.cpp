/*
 * Destroys a message manager at chosen moments of a load or a plugin install and checks what is
 * left behind. Each data row names a stage; the test drives a manager against a local scripted
 * server until that stage, then calls a shared destroy lambda, directly, from a signal or from a
 * zero timer. The bytes on disk are taken right after destruction, leftover events are flushed,
 * and the bytes are compared again, so a late write shows up as a difference. The load test then
 * starts a second manager on the same folder to show that loading still works.
 */
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "LoadHarness.h"
#include "LogCapture.h"
#include "PackageFactory.h"
#include "plugin/CMessageManager.h"
#include "server/SocketHttpRequest.h"
#include "update/CPluginUpdater_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::LogCapture;
using mctest::ScriptedReply;

namespace {

// The stages follow a load roughly in time order. The two signal stages destroy the manager from
// inside its own emission, while AfterStatus does it one event loop turn later.
enum class LoadStage { UpdateCheckPending, BindingAnswered, ListBodyArriving, StatusSignal, UnreadSignal, AfterStatus };
enum class InstallStage { InstallStarting, Extracting, InstallFinished };

// Waits end as soon as their condition holds, so these limits cost time only when a stage is not
// reached.
constexpr int kRequestSeenTimeoutMs = 5000;
constexpr int kWaitMs = 60000;
constexpr int kTrickleDelayMs = 20;
// Matched as a substring of the captured log; its absence is how both tests tell that no thread
// join ran out of time.
const char kJoinWarning[] = "did not stop in time";
const char kVersion[] = "3.9.0";
const char kLib[] = "libRQMessageCenter.so";
const char kPackagePath[] = "/pkg/mc.zip";
// Relative to the host's work folder, with slashes as in the snapshot keys. Its last part has to
// stay equal to kVersion, or the install checks look in the wrong folder.
const QString kNewFolder = QStringLiteral("MessageCenter/data/3.9.0");
// A library big enough that taking it out of the package and checking it takes a while.
constexpr int kBigLibraryBytes = 48 * 1024 * 1024;

/// Runs every event already posted, deferred deletions included.
void flushEvents()
{
    QCoreApplication::sendPostedEvents();
    // Deferred deletions have to be asked for by type: the plain call above leaves them queued
    // when they were posted at the current event loop level.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

/// Every file below root with its bytes.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden and system entries are included so that leftover temporary files count too. Folders
    // are not recorded, so an empty one makes no difference to a comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened is still listed, with empty bytes, so its appearance or
        // removal is noticed.
        files.insert(QDir(root).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}

} // namespace

// The enums travel through the test table as QVariant values, which needs them declared as
// metatypes.
Q_DECLARE_METATYPE(LoadStage)
Q_DECLARE_METATYPE(InstallStage)

class tst_FaultLifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void destroyDuringLoad_data();
    void destroyDuringLoad();
    void destroyDuringInstall_data();
    void destroyDuringInstall();
};

void tst_FaultLifetime::destroyDuringLoad_data()
{
    QTest::addColumn<LoadStage>("stage");
    QTest::newRow("update check still pending") << LoadStage::UpdateCheckPending;
    QTest::newRow("binding answered, list not yet asked") << LoadStage::BindingAnswered;
    QTest::newRow("list body arriving") << LoadStage::ListBodyArriving;
    QTest::newRow("inside the status signal") << LoadStage::StatusSignal;
    QTest::newRow("inside the unread signal") << LoadStage::UnreadSignal;
    QTest::newRow("right after the status signal") << LoadStage::AfterStatus;
}

// Wherever the host destroys the manager, the destructor returns without waiting out a
// bound, joins its threads, and nothing reaches the file or the dead manager afterwards.
void tst_FaultLifetime::destroyDuringLoad()
{
    QFETCH(LoadStage, stage);
    LoadHarness h;
    QVERIFY(h.isReady());
    // One receipt, for message 1, is on disk before the load. The list offers only message 2, so a
    // load that finishes brings the count from one to two.
    h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage),
                    {QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1))});
    h.setList({LoadHarness::message(2, 20)});
    h.setById({LoadHarness::message(1, 10)});
    ScriptedReply silent;
    silent.neverAnswer = true;
    if (stage == LoadStage::UpdateCheckPending)
        h.server().setReply(FakeHost::kUpdatePath, silent);
    if (stage == LoadStage::ListBodyArriving) {
        ScriptedReply trickle{200, {}, LoadHarness::envelope({LoadHarness::message(2, 20)})};
        // One byte every 20 ms stretches the reply: a body of 500 bytes would take about 10
        // seconds, which leaves ample time to destroy the manager in the middle of it.
        trickle.bytesPerChunk = 1;
        trickle.chunkDelayMs = kTrickleDelayMs;
        h.server().setReply(FakeHost::kMsgPath, trickle);
    }

    LogCapture log;
    CMessageManager &manager = h.startManager();
    QPointer<CMessageManager> guard(&manager);
    bool destroyed = false;
    const auto destroy = [&] {
        // The flag is set before the manager goes, so a signal or timer that fires again, even
        // during destruction, does nothing. Copies of the lambda held by connections share the
        // flag, because it is captured by reference.
        if (destroyed)
            return;
        destroyed = true;
        h.destroyManager();
    };
    switch (stage) {
    case LoadStage::UpdateCheckPending:
        // The load has to finish although the update check never gets its answer; the manager is
        // then destroyed with that request still open.
        QVERIFY(h.load());
        QCOMPARE(manager.loadState(), 1);
        QCOMPARE(h.server().requestCount(FakeHost::kUpdatePath), 1);
        destroy();
        break;
    case LoadStage::BindingAnswered:
        // The next turn of the event loop after the binding reply: the list worker has just started.
        manager.LoadMessage();
        {
            // The binding check runs over a request of the manager's own.
            const SocketHttpRequest *check = manager.findChild<SocketHttpRequest *>();
            QVERIFY(check);
            // The zero timer lets the emission of finished return first, so the manager is not
            // deleted underneath its own request's signal.
            QObject::connect(check, &SocketHttpRequest::finished, &manager, [&] { QTimer::singleShot(0, destroy); });
        }
        QVERIFY(mctest::waitUntil([&] { return destroyed; }, kRequestSeenTimeoutMs));
        break;
    case LoadStage::ListBodyArriving:
        manager.LoadMessage();
        QVERIFY(mctest::waitUntil([&] { return h.server().requestCount(FakeHost::kMsgPath) == 1; },
                                  kRequestSeenTimeoutMs));
        destroy();
        break;
    case LoadStage::StatusSignal:
        // Connected without a context object, the lambda runs directly within the emission, so the
        // sender is deleted before its emit statement returns.
        QObject::connect(&manager, &CMessageManager::signalUpdateStatusChanged, destroy);
        manager.LoadMessage();
        QVERIFY(mctest::waitUntil([&] { return destroyed; }, LoadHarness::kLoadTimeoutMs));
        break;
    case LoadStage::UnreadSignal:
        QObject::connect(&manager, &CMessageManager::signalIsHasUnreadMessage, destroy);
        manager.LoadMessage();
        QVERIFY(mctest::waitUntil([&] { return destroyed; }, LoadHarness::kLoadTimeoutMs));
        break;
    case LoadStage::AfterStatus:
        QObject::connect(&manager, &CMessageManager::signalUpdateStatusChanged, &manager,
                         [&] { QTimer::singleShot(0, destroy); });
        manager.LoadMessage();
        QVERIFY(mctest::waitUntil([&] { return destroyed; }, LoadHarness::kLoadTimeoutMs));
        break;
    }
    QVERIFY(guard.isNull());
    // Read before the flush, so that anything written by an event still queued changes the second
    // reading.
    const QByteArray stateAtDestruction = h.stateBytes();
    flushEvents();
    QCOMPARE(h.stateBytes(), stateAtDestruction);
    QVERIFY(log.texts().filter(QLatin1String(kJoinWarning)).isEmpty());
    // A load cut short leaves the receipts as they were; a finished one has recorded its message.
    const int receipts = h.readReceived(QStringLiteral("receivedMsg_noMember")).size();
    // Which of the two it is depends on the stage and on timing, so both counts pass; none would
    // mean that the earlier receipt was lost.
    QVERIFY(receipts == 1 || receipts == 2);

    // A new manager on the same folder loads as usual, past anything still queued for the old one.
    h.server().setReply(FakeHost::kUpdatePath, ScriptedReply{404, {}, QByteArray()});
    h.setList({LoadHarness::message(2, 20)});
    CMessageManager &next = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(next.loadState(), 1);
    QCOMPARE(h.statusCount(), 1);
    // Two whichever way the first load ended: the new load either adds the receipt for message 2
    // or finds it already there.
    QCOMPARE(h.readReceived(QStringLiteral("receivedMsg_noMember")).size(), 2);
}

void tst_FaultLifetime::destroyDuringInstall_data()
{
    QTest::addColumn<InstallStage>("stage");
    QTest::newRow("package offered, install thread starting") << InstallStage::InstallStarting;
    QTest::newRow("package taken out and checked") << InstallStage::Extracting;
    QTest::newRow("inside the install finished signal") << InstallStage::InstallFinished;
}

// The install thread is asked to stop and joined by the destructor; what is on disk
// then stays as it is, and a library is either whole in its place or absent.
void tst_FaultLifetime::destroyDuringInstall()
{
    QFETCH(InstallStage, stage);
    PackageFactory factory;
    QVERIFY(factory.Init());
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QByteArray previousTemp = qgetenv("TMPDIR");
    const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
    // Redirected before the manager exists, so temporary and cache paths derived from these
    // variables fall inside the test's own folder.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(temp.filePath(QStringLiteral("cache"))));
    // A failed check returns early; later rows must not see the deleted folder.
    const auto restoreTemp = qScopeGuard([&previousTemp, &previousCache] {
        // The guard is declared after temp and before the manager, so on every return the manager
        // goes first, then the variables are put back, then the folder is deleted.
        qputenv("TMPDIR", previousTemp);
        qputenv("XDG_CACHE_HOME", previousCache);
    });

    QByteArray library = PackageFactory::LibraryBytes(kVersion);
    if (stage == InstallStage::Extracting) {
        // Doubling overshoots the target of 50,331,648 bytes: 1,000 bytes would grow in 16 steps
        // to 65,536,000. The loop ends only if the starting library is not empty.
        while (library.size() < kBigLibraryBytes)
            library += library;
    }
    const QString comment = QStringLiteral("version=%1").arg(QLatin1String(kVersion));
    // Signed after the library has been enlarged, because the signature must cover the exact bytes
    // that go into the package.
    const QByteArray zip = factory.Zip({{QLatin1String(kLib), library, PackageFactory::Kind::File, 0755},
                                        {QLatin1String(kLib) + QLatin1String(".minisig"),
                                         factory.Sign(library, comment), PackageFactory::Kind::File, 0644}});

    FakeHost host;
    mctest::LoopbackServer server;
    QVERIFY(server.start() && host.writeUrlConfig(server.baseUrl()));
    const QByteArray offer = QJsonDocument(QJsonObject{
        {QStringLiteral("code"), 1},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("ver"), QLatin1String(kVersion)},
                                             {QStringLiteral("url"), server.baseUrl() + QLatin1String(kPackagePath)}}}})
                                 .toJson(QJsonDocument::Compact);
    server.setReply(FakeHost::kUpdatePath, ScriptedReply{200, {}, offer});
    server.setReply(kPackagePath, ScriptedReply{200, {}, zip, "application/zip"});

    LogCapture log;
    auto manager = std::make_unique<CMessageManager>();
    manager->InitDir(host.workDir());
    QPointer<CPluginUpdater> updater = manager->findChild<CPluginUpdater *>();
    QVERIFY(updater);
    CPluginInstaller::Options options;
    // The package is signed by this run's factory, so the installer must check it against the
    // factory's key. This is set before the waits below turn the event loop.
    options.trustedKey = factory.TrustedKey();
    CPluginUpdaterTestAccess::SetInstallOptions(*updater, options);

    QPointer<QThread> thread;
    bool destroyed = false;
    const auto destroy = [&] {
        if (destroyed)
            return;
        // Looked up before the reset, since the updater goes with the manager. If no thread has
        // started yet the pointer stays null, and the later check on it passes trivially.
        thread = updater ? updater->findChild<QThread *>() : nullptr;
        destroyed = true;
        manager.reset();
    };
    const QString versionFolder = QDir(host.workDir()).filePath(kNewFolder);
    switch (stage) {
    case InstallStage::InstallStarting:
        QObject::connect(updater.data(), &CPluginUpdater::signalCheckFinished, destroy);
        break;
    case InstallStage::Extracting:
        // The version folder is made once the package is down, just before it is opened.
        QVERIFY(mctest::waitUntil([&] { return QFileInfo::exists(versionFolder); }, kWaitMs));
        // The enlarged library makes it likely that the install thread is still at work here,
        // though it may already have finished.
        destroy();
        break;
    case InstallStage::InstallFinished:
        QObject::connect(updater.data(), &CPluginUpdater::signalInstallFinished, destroy);
        break;
    }
    QVERIFY(mctest::waitUntil([&] { return destroyed; }, kWaitMs));
    QVERIFY(updater.isNull());
    QVERIFY(thread.isNull());
    QVERIFY(log.texts().filter(QLatin1String(kJoinWarning)).isEmpty());

    const QMap<QString, QByteArray> atDestruction = snapshot(host.workDir());
    flushEvents();
    QCOMPARE(snapshot(host.workDir()), atDestruction);
    const QString placed = kNewFolder + QLatin1Char('/') + QLatin1String(kLib);
    // Under the version folder only the library itself may remain; a partial file under another
    // name or a stray signature file fails the comparison.
    for (auto it = atDestruction.cbegin(); it != atDestruction.cend(); ++it) {
        if (it.key().startsWith(kNewFolder))
            QCOMPARE(it.key(), placed);
    }
    // A library under its final name must match byte for byte, so a truncated one fails.
    if (atDestruction.contains(placed))
        QVERIFY(atDestruction.value(placed) == library);
    // Only this stage promises a library in place; in the others the install may have been stopped
    // before it got there.
    if (stage == InstallStage::InstallFinished)
        QVERIFY(atDestruction.contains(placed));
    // Logged because both outcomes pass in the earlier stages, and the result alone would not show
    // which one a run hit.
    qInfo("library in place at destruction: %s", atDestruction.contains(placed) ? "yes" : "no");
}

QTEST_MAIN(tst_FaultLifetime)
#include "tst_faultlifetime.moc"
