#include <QTest>

#include "LoadHarness.h"
#include "plugin/CMessageManager.h"
#include "server/BoundedReply_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ScriptedReply;
using Limits = BoundedReply::Limits;

namespace {
constexpr int kPaddedContentChars = 4000;
constexpr qint64 kListCap = 32 * 1024 * 1024;
constexpr int kWaitMs = 30000;
}

Q_DECLARE_METATYPE(BoundedReply::Limits)

class tst_SlowReply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void slowList_data();
    void slowList();
};

void tst_SlowReply::cleanup()
{
    BoundedReplyLimits::Reset();
}

void tst_SlowReply::slowList_data()
{
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<int>("bytesPerChunk");
    QTest::addColumn<int>("chunkDelayMs");
    QTest::addColumn<bool>("loaded");

    // 4 kB in 400-byte pieces 150 ms apart: about 1.5 s, ten times the idle bound.
    QTest::newRow("slow but live, past the idle bound") << Limits{kListCap, 1000, 20000} << 400 << 150 << true;
    // One byte every 100 ms would take minutes: the overall bound ends it.
    QTest::newRow("byte by byte, past the overall bound") << Limits{kListCap, 1000, 1500} << 1 << 100 << false;
    QTest::newRow("pieces further apart than the idle bound") << Limits{kListCap, 300, 20000} << 400 << 600 << false;
}

// A list that arrives slowly is read as long as bytes keep coming and the whole transfer
// stays within its overall bound; otherwise the load fails as any broken reply does,
// keeping the list and the state file.
void tst_SlowReply::slowList()
{
    QFETCH(Limits, limits);
    QFETCH(int, bytesPerChunk);
    QFETCH(int, chunkDelayMs);
    QFETCH(bool, loaded);

    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({LoadHarness::message(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    const QByteArray stateBefore = h.stateBytes();

    BoundedReplyLimits::Override(BoundedReply::Kind::List, limits);
    const QJsonObject padded{{QStringLiteral("content"), QString(kPaddedContentChars, QLatin1Char('x'))}};
    ScriptedReply slow{200, {}, LoadHarness::envelope({LoadHarness::message(2, 20, padded)})};
    slow.bytesPerChunk = bytesPerChunk;
    slow.chunkDelayMs = chunkDelayMs;
    h.server().setReply(FakeHost::kMsgPath, slow);
    QVERIFY(h.load(kWaitMs));
    QCOMPARE(manager.loadState(), loaded ? 1 : 2);
    QCOMPARE(int(manager.messages().size()), 1);
    QCOMPARE(manager.messages().front().id, loaded ? 2 : 1);
    if (!loaded)
        QCOMPARE(h.stateBytes(), stateBefore);
}

QTEST_MAIN(tst_SlowReply)
#include "tst_slowreply.moc"
