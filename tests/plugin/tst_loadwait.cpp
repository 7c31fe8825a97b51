/*
 * Lets the manager's own retry timer run while the sign-in state is never given, and looks at it
 * shortly before and after the eleventh wait. Until then no request may go out; afterwards one
 * guest load must complete.
 */
#include <QSignalSpy>
#include <QTest>

#include "FakeHost.h"
#include "LoopbackServer.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;
using mctest::LoopbackServer;
using mctest::ScriptedReply;

// Spans the real waits once: a host that never gives its sign-in state is taken,
// on the eleventh wait, to have no member signed in.
class tst_LoadWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eleventhWaitAssumesGuest();
};

void tst_LoadWait::eleventhWaitAssumesGuest()
{
    LoopbackServer server;
    QVERIFY(server.start());
    // The binding check answers with an error code, and the load is still expected to finish with
    // state 1.
    server.setReply(FakeHost::kCheckBindPath, ScriptedReply{200, {}, R"({"code":500})"});
    server.setReply(FakeHost::kMsgPath, ScriptedReply{200, {}, R"({"code":200,"data":[]})"});
    FakeHost host;
    QVERIFY(host.writeUrlConfig(server.baseUrl()));
    host.setGuest(QStringLiteral("g-1"));
    CMessageManager manager;
    QSignalSpy status(&manager, &CMessageManager::signalUpdateStatusChanged);
    manager.InitDir(host.workDir());
    manager.UpdateLanguage(QStringLiteral("English"));
    manager.LoadMessage();
    // The first wait counts at 0 s and the others follow a second apart, so ten have counted by
    // 9.5 s and the eleventh is due at about 10 s.
    QTest::qWait(9500);
    QCOMPARE(CMessageManagerTestAccess::registerState(manager), -1);
    QCOMPARE(server.requestCount(FakeHost::kCheckBindPath), 0);
    // The eleventh wait only settles the state and the load starts on the next retry, about a
    // second later, which the 5 s limit allows for.
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 5000);
    QCOMPARE(CMessageManagerTestAccess::registerState(manager), 0);
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(server.requestCount(FakeHost::kCheckBindPath), 1);
}

QTEST_MAIN(tst_LoadWait)
#include "tst_loadwait.moc"
