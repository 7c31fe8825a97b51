#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include "LoadHarness.h"
#include "LogCapture.h"
#include "plugin/CMessageManager.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::LogCapture;
using mctest::ScriptedReply;

namespace {
constexpr int kRequestSeenTimeoutMs = 5000;
const char kJoinWarning[] = "did not stop in time";
constexpr int kQuitBoundMs = 2000;
constexpr int kHostStartTimeoutMs = 10000;

// A load that reaches every request, with the one on silentPath never answered.
void arrangeSilentLoad(LoadHarness &h, const QByteArray &silentPath)
{
    h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage),
                    {QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1))});
    h.setList({LoadHarness::message(2, 20)});
    ScriptedReply silent;
    silent.neverAnswer = true;
    h.server().setReply(silentPath, silent);
}
}

class tst_LoadLifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void destroyMidLoad_data();
    void destroyMidLoad();
    void quitMidLoad_data();
    void quitMidLoad();
};

void tst_LoadLifetime::destroyMidLoad_data()
{
    QTest::addColumn<QByteArray>("silentPath");
    QTest::newRow("binding check") << QByteArray(FakeHost::kCheckBindPath);
    QTest::newRow("list request") << QByteArray(FakeHost::kMsgPath);
    QTest::newRow("fetch by id") << QByteArray(FakeHost::kMsgByIdPath);
}

// The request that never answers is aborted and the worker joined: the destructor
// neither waits for the transfer time-out nor abandons the thread, and nothing
// reaches the destroyed manager afterwards.
void tst_LoadLifetime::destroyMidLoad()
{
    QFETCH(QByteArray, silentPath);
    LoadHarness h;
    QVERIFY(h.isReady());
    arrangeSilentLoad(h, silentPath);

    CMessageManager &manager = h.startManager();
    QPointer<CMessageManager> guard(&manager);
    manager.LoadMessage();
    QVERIFY(mctest::waitUntil([&] { return h.server().requestCount(silentPath) == 1; }, kRequestSeenTimeoutMs));
    QCOMPARE(manager.loadState(), 0);
    const QByteArray stateBefore = h.stateBytes();

    LogCapture log;
    h.destroyManager();
    QVERIFY(guard.isNull());
    QVERIFY(log.texts().filter(QLatin1String(kJoinWarning)).isEmpty());
    // An aborted load writes nothing.
    QCOMPARE(h.stateBytes(), stateBefore);

    // Events still queued for the old manager must find nothing: a full load of a new
    // one runs the event loop past them.
    h.server().setReply(silentPath, ScriptedReply{200, {}, LoadHarness::envelope({})});
    CMessageManager &next = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(next.loadState(), 1);
    QCOMPARE(h.statusCount(), 1);
}

void tst_LoadLifetime::quitMidLoad_data()
{
    destroyMidLoad_data();
}

// A real host quits while a request never answers and leaves the instance to the plug-in
// loader: the plug-in stops its own work as the application is about to quit, so the
// process ends at once, without a warning, and the state file is as it was.
void tst_LoadLifetime::quitMidLoad()
{
    QFETCH(QByteArray, silentPath);
    LoadHarness h;
    QVERIFY(h.isReady());
    arrangeSilentLoad(h, silentPath);
    const QByteArray stateBefore = h.stateBytes();

    QProcess host;
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.start(QStringLiteral(MC_QUIT_HOST), {QStringLiteral(MC_PLUGIN_FILE), h.host().workDir()});
    QVERIFY2(host.waitForStarted(kHostStartTimeoutMs), qPrintable(host.errorString()));
    QVERIFY(mctest::waitUntil([&] { return h.server().requestCount(silentPath) == 1; }, kHostStartTimeoutMs));

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    host.write("quit\n");
    QVERIFY(host.waitForFinished(kHostStartTimeoutMs));
    const qint64 quitMs = sinceQuit.elapsed();
    const QByteArray errors = host.readAllStandardError();
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QVERIFY2(quitMs < kQuitBoundMs, qPrintable(QString::number(quitMs)));
    QVERIFY2(!errors.contains(kJoinWarning), errors.constData());
    QCOMPARE(h.stateBytes(), stateBefore);
    // No temporary or lock file left beside it.
    QCOMPARE(QFileInfo(h.statePath()).dir().entryList(QDir::Files), QStringList{QStringLiteral("version.ini")});
}

QTEST_MAIN(tst_LoadLifetime)
#include "tst_loadlifetime.moc"
