#include <QTest>

#include "LoadHarness.h"
#include "plugin/CMessageManager.h"
#include "server/SyncHttpClient.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ScriptedReply;

namespace {
// One byte every 100 ms of a body of a few kilobytes would take minutes.
constexpr int kChunkDelayMs = 100;
constexpr int kPaddedContentChars = 4000;
// The transfer bound ends the load; wait well past it.
constexpr int kWaitMs = SyncHttpClient::kTransferTimeoutMs * 2;
}

class tst_SlowReply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void byteByByteList();
};

// A list that trickles in byte by byte is cut off by the transfer bound: the load fails
// as any broken reply does, keeping the list and the state file.
void tst_SlowReply::byteByByteList()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({LoadHarness::message(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    const QByteArray stateBefore = h.stateBytes();

    const QJsonObject padded{{QStringLiteral("content"), QString(kPaddedContentChars, QLatin1Char('x'))}};
    ScriptedReply slow{200, {}, LoadHarness::envelope({LoadHarness::message(2, 20, padded)})};
    slow.bytesPerChunk = 1;
    slow.chunkDelayMs = kChunkDelayMs;
    h.server().setReply(FakeHost::kMsgPath, slow);
    QVERIFY(h.load(kWaitMs));
    QCOMPARE(manager.loadState(), 2);
    QCOMPARE(int(manager.messages().size()), 1);
    QCOMPARE(manager.messages().front().id, 1);
    QCOMPARE(h.stateBytes(), stateBefore);
}

QTEST_MAIN(tst_SlowReply)
#include "tst_slowreply.moc"
