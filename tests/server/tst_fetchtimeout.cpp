#include <QTest>

#include "LoadHarness.h"
#include "plugin/CMessageManager.h"
#include "server/BoundedReply.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ScriptedReply;

// Spans the idle bound once: a fetch by id that is never answered leaves out
// the earlier messages, and the load ends with the fresh ones.
class tst_FetchTimeout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void silentFetchKeepsFreshMessages();
};

void tst_FetchTimeout::silentFetchKeepsFreshMessages()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    const QString earlier = QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1));
    h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage), {earlier});
    h.setList({LoadHarness::message(2, 20)});
    ScriptedReply silent;
    silent.neverAnswer = true;
    h.server().setReply(FakeHost::kMsgByIdPath, silent);
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load(BoundedReply::LimitsOf(BoundedReply::Kind::FetchById).idleMs + 15000));
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(h.server().requestCount(FakeHost::kMsgByIdPath), 1);
    QCOMPARE(manager.messages().size(), size_t(1));
    QCOMPARE(manager.messages().front().id, 2);
    const QStringList stored = h.readReceived(QStringLiteral("receivedMsg_noMember"));
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.first(), earlier);
}

QTEST_MAIN(tst_FetchTimeout)
#include "tst_fetchtimeout.moc"
