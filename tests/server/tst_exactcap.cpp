/*
 * Runs a whole load against a scripted local server while the size cap of one reply kind is set to
 * that reply's own size, or one byte less. Each data row picks the kind, the missing byte and the
 * piece size; the test builds the three bodies first, because the cap is derived from them, and
 * overrides the limit before the load starts. What a refused reply costs differs by kind, so the
 * final checks branch on it. The override outlives the test function and is undone in cleanup.
 */
#include <QTest>

#include "LoadHarness.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"
#include "server/BoundedReply_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ScriptedReply;
using Kind = BoundedReply::Kind;

namespace {
// Serves as both time limits, so that size alone decides how a reply ends.
constexpr int kLongMs = 60000;
// Must equal the member_id inside bindAnswer().
constexpr int kBoundMember = 42;

QByteArray bindAnswer()
{
    return LoadHarness::bindEnvelope(LoadHarness::encipheredAnswer(R"({"is_bind_member":1,"member_id":42})"));
}
} // namespace

Q_DECLARE_METATYPE(BoundedReply::Kind)

// A cap bounds what a reply may hold: a reply of exactly its cap is whole and is read,
// one byte more is refused. Each message server reply, with the cap set to its own size.
class tst_ExactCap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void replyOfItsCap_data();
    void replyOfItsCap();
};

void tst_ExactCap::cleanup()
{
    // QtTest calls this after each data row, also after a failed one, so one row's cap cannot
    // reach the next.
    BoundedReplyLimits::Reset();
}

void tst_ExactCap::replyOfItsCap_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("bytesOver");
    QTest::addColumn<int>("bytesPerPiece");
    const std::pair<const char *, Kind> kinds[] = {
        {"list", Kind::List}, {"fetch by id", Kind::FetchById}, {"binding check", Kind::BindCheck}};
    for (const auto &kind : kinds) {
        QTest::addRow("%s, exactly the cap", kind.first) << kind.second << 0 << 0;
        QTest::addRow("%s, exactly the cap, in small pieces", kind.first) << kind.second << 0 << 7;
        // The reply stays the same and the cap shrinks: a body of 300 bytes gets a cap of 299.
        QTest::addRow("%s, a byte over", kind.first) << kind.second << 1 << 0;
    }
}

void tst_ExactCap::replyOfItsCap()
{
    QFETCH(Kind, kind);
    QFETCH(int, bytesOver);
    QFETCH(int, bytesPerPiece);
    const bool read = bytesOver == 0;
    LoadHarness h;
    QVERIFY(h.isReady());
    // A stored record of message 1, absent from the list reply, is what makes the load send a
    // fetch by id.
    h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage),
                    {QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1))});
    const QByteArray list = LoadHarness::envelope({LoadHarness::message(2, 20)});
    const QByteArray byId = LoadHarness::envelope({LoadHarness::message(1, 10)});
    const QByteArray bind = bindAnswer();
    const QByteArray &body = kind == Kind::List ? list : kind == Kind::FetchById ? byId : bind;
    const QByteArray path = kind == Kind::List        ? QByteArray(FakeHost::kMsgPath)
                            : kind == Kind::FetchById ? QByteArray(FakeHost::kMsgByIdPath)
                                                      : QByteArray(FakeHost::kCheckBindPath);
    for (const QByteArray &target : {QByteArray(FakeHost::kMsgPath), QByteArray(FakeHost::kMsgByIdPath),
                                     QByteArray(FakeHost::kCheckBindPath)}) {
        const QByteArray &bytes = target == FakeHost::kMsgPath ? list : target == FakeHost::kMsgByIdPath ? byId : bind;
        ScriptedReply reply{200, {}, bytes};
        if (target == path)
            reply.bytesPerChunk = bytesPerPiece;
        h.server().setReply(target, reply);
    }
    BoundedReplyLimits::Override(kind, BoundedReply::Limits{body.size() - bytesOver, kLongMs, kLongMs});

    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(h.server().requestCount(path), 1);
    switch (kind) {
    case Kind::List:
        QCOMPARE(manager.loadState(), read ? 1 : 2);
        break;
    // A refused fetch does not fail the load; it only leaves out message 1, known from the stored
    // record.
    case Kind::FetchById:
        QCOMPARE(manager.loadState(), 1);
        QCOMPARE(mctest::sortedIds(manager.messages()), read ? (QList<int>{1, 2}) : QList<int>{2});
        break;
    // A refused binding check leaves the guest unbound, which reads as -1, and the load still
    // succeeds.
    default:
        QCOMPARE(manager.loadState(), 1);
        QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), read ? kBoundMember : -1);
        break;
    }
}

QTEST_MAIN(tst_ExactCap)
#include "tst_exactcap.moc"
