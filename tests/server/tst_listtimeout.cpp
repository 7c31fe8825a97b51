#include <QTest>

#include "LoadHarness.h"
#include "plugin/CMessageManager.h"
#include "server/BoundedReply.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ScriptedReply;

// Spans the idle bound once: a list request that is never answered ends like
// a network error instead of leaving the load running for ever.
class tst_ListTimeout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void silentServerFailsTheLoad();
};

void tst_ListTimeout::silentServerFailsTheLoad()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({LoadHarness::message(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(manager.messages().size(), size_t(1));
    const QByteArray stateBefore = h.stateBytes();

    ScriptedReply silent;
    silent.neverAnswer = true;
    h.server().setReply(FakeHost::kMsgPath, silent);
    const int before = h.statusCount();
    manager.LoadMessage();
    QCOMPARE(manager.loadState(), 0);
    QVERIFY(h.waitForStatus(before, BoundedReply::LimitsOf(BoundedReply::Kind::List).idleMs + 15000));
    QCOMPARE(manager.loadState(), 2);
    QCOMPARE(h.statusCount(), before + 1);
    QCOMPARE(manager.messages().size(), size_t(1));
    QCOMPARE(h.stateBytes(), stateBefore);

    // The next load is not blocked by the one that timed out.
    h.setList({LoadHarness::message(1, 10)});
    h.setById({LoadHarness::message(1, 10)});
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
}

QTEST_MAIN(tst_ListTimeout)
#include "tst_listtimeout.moc"
