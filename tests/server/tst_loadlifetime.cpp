#include <QPointer>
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
}

class tst_LoadLifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void destroyMidLoad_data();
    void destroyMidLoad();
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
    h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage),
                    {QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1))});
    h.setList({LoadHarness::message(2, 20)});
    ScriptedReply silent;
    silent.neverAnswer = true;
    h.server().setReply(silentPath, silent);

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

QTEST_MAIN(tst_LoadLifetime)
#include "tst_loadlifetime.moc"
