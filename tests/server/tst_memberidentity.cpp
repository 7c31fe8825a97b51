/*
 * Checks under which member a load files its records, by running loads against a scripted server
 * and then reading the manager, the requests it sent and the stored state. The binding check's
 * answer, the member id the host sets and the records written beforehand are the inputs; the key
 * suffix in the groups receivedMsg and lastOpen is the main result. Replies and stored records
 * have to be in place before the load, since the binding check is asked once per manager and its
 * outcome is kept for later loads.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "LoadHarness.h"
#include "LogCapture.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::LogCapture;
using mctest::ScriptedReply;

namespace {
// Compared as a prefix, so whatever the warning says after the colon does not matter here.
const char kBoundIdWarning[] = "message center: the binding answer's member id is not a member id:";

int boundIdWarnings(const LogCapture &log)
{
    int count = 0;
    for (const QString &text : log.textsOf(QtWarningMsg)) {
        if (text.startsWith(QLatin1String(kBoundIdWarning)))
            ++count;
    }
    return count;
}

// Wraps the plain JSON as the server would send it, enciphered and inside the binding envelope,
// with status 200. The rows can thus state just the inner answer.
ScriptedReply boundAnswer(const QByteArray &plain)
{
    return ScriptedReply{200, {}, LoadHarness::bindEnvelope(LoadHarness::encipheredAnswer(plain))};
}
}

// Lets a ScriptedReply travel in a QVariant, which the data column of the five-second test needs.
Q_DECLARE_METATYPE(mctest::ScriptedReply)

class tst_MemberIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundMemberId_data();
    void boundMemberId();
    void signedInMemberWithBoundGuest_data();
    void signedInMemberWithBoundGuest();
    void bindingCheckAbortsAfterFiveSeconds_data();
    void bindingCheckAbortsAfterFiveSeconds();
    void memberZeroKeepsItsRecords();
};

void tst_MemberIdentity::boundMemberId_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("bound");
    QTest::addColumn<bool>("warned");
    QTest::newRow("member 42") << QByteArray(R"({"is_bind_member":1,"member_id":42})") << 42 << false;
    QTest::newRow("member 1") << QByteArray(R"({"is_bind_member":1,"member_id":1})") << 1 << false;
    QTest::newRow("largest id") << QByteArray(R"({"is_bind_member":1,"member_id":2147483647})") << 2147483647 << false;
    QTest::newRow("not bound, -1") << QByteArray(R"({"is_bind_member":1,"member_id":-1})") << -1 << false;
    // A missing id is taken quietly as unbound, whereas an id that is present but null, further
    // down, is warned about.
    QTest::newRow("no member id") << QByteArray(R"({"is_bind_member":1})") << -1 << false;
    // With the flag at 0 the id is not judged, so even text in its place raises no warning.
    QTest::newRow("flag 0 with any id") << QByteArray(R"({"is_bind_member":0,"member_id":"x"})") << -1 << false;
    QTest::newRow("not asked, -255") << QByteArray(R"({"is_bind_member":1,"member_id":-255})") << -1 << true;
    // Zero is a valid id: the boundary lies between 0 and -1, not between 1 and 0.
    QTest::newRow("member 0") << QByteArray(R"({"is_bind_member":1,"member_id":0})") << 0 << false;
    QTest::newRow("negative other than -1") << QByteArray(R"({"is_bind_member":1,"member_id":-2})") << -1 << true;
    QTest::newRow("id as text") << QByteArray(R"({"is_bind_member":1,"member_id":"42"})") << -1 << true;
    // This is 2^32 + 42. Cut to 32 bits it would become 42 and bind a wrong member, so the range
    // has to be checked before narrowing.
    QTest::newRow("beyond 32 bits") << QByteArray(R"({"is_bind_member":1,"member_id":4294967338})") << -1 << true;
    // One more than the largest id accepted above; in a signed 32-bit integer it would wrap to a
    // negative number.
    QTest::newRow("2^31") << QByteArray(R"({"is_bind_member":1,"member_id":2147483648})") << -1 << true;
    // Rounding down would turn this into member 42, so a fraction is refused instead of converted.
    QTest::newRow("fraction") << QByteArray(R"({"is_bind_member":1,"member_id":42.5})") << -1 << true;
    QTest::newRow("null") << QByteArray(R"({"is_bind_member":1,"member_id":null})") << -1 << true;
    QTest::newRow("object") << QByteArray(R"({"is_bind_member":1,"member_id":{"id":42}})") << -1 << true;
}

// Only a real member id binds; anything else is an unbound guest, asked once.
void tst_MemberIdentity::boundMemberId()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, bound);
    QFETCH(bool, warned);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.server().setReply(FakeHost::kCheckBindPath, boundAnswer(answer));
    h.setList({LoadHarness::message(1, 10)});
    LogCapture log;
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), bound);
    // An unbound guest has an empty id here, not "-1", while member 0 gives "0".
    QCOMPARE(manager.GetCurrentMemberID(), bound >= 0 ? QString::number(bound) : QString());
    QCOMPARE(boundIdWarnings(log), warned ? 1 : 0);
    const QString group = bound >= 0 ? QStringLiteral("receivedMsg_%1").arg(bound) : QStringLiteral("receivedMsg_noMember");
    QCOMPARE(h.readReceived(group).size(), 1);

    // The second load must reuse the first outcome. That holds for refused answers too: they count
    // as asked, so neither the request nor the warning is repeated.
    QVERIFY(h.load());
    QCOMPARE(h.server().requestCount(FakeHost::kCheckBindPath), 1);
    QCOMPARE(boundIdWarnings(log), warned ? 1 : 0);
}

void tst_MemberIdentity::signedInMemberWithBoundGuest_data()
{
    QTest::addColumn<QVariant>("memberId");
    QTest::addColumn<QByteArray>("queryMember");
    QTest::addColumn<QString>("key");
    // An id of -1 goes out as an empty member_id in the list request, yet the records are filed
    // under the bound member 42.
    QTest::newRow("member id -1: the bound member") << QVariant(-1) << QByteArray() << QStringLiteral("42");
    // The host sets no member at all in this row. That counts as member 0, which takes precedence
    // over the bound member.
    QTest::newRow("no member id: member 0") << QVariant() << QByteArray("0") << QStringLiteral("0");
    QTest::newRow("member 7 before the bound member") << QVariant(7) << QByteArray("7") << QStringLiteral("7");
}

// A signed-in host without a member id falls back to the member bound to the guest.
void tst_MemberIdentity::signedInMemberWithBoundGuest()
{
    QFETCH(QVariant, memberId);
    QFETCH(QByteArray, queryMember);
    QFETCH(QString, key);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setBound(42);
    h.setList({LoadHarness::message(1, 10)});
    // An invalid QVariant stands for a host that never sets a member, which differs from setting
    // -1.
    if (memberId.isValid())
        h.host().setMember(memberId.toInt(), QStringLiteral("token"));
    CMessageManager &manager = h.startManager(QLatin1String(LoadHarness::kLanguage), 1);
    QVERIFY(h.load());
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), 42);
    QCOMPARE(manager.GetCurrentMemberID(), key);
    // The ampersands on both sides make the match exact: "&member_id=7&" does not match 70, and
    // the empty case needs "&member_id=&".
    QVERIFY(h.server().requestsFor(FakeHost::kMsgPath).last().query.contains("&member_id=" + queryMember + '&'));
    QCOMPARE(h.readReceived(QStringLiteral("receivedMsg_") + key).size(), 1);
    QCOMPARE(h.readIds(QStringLiteral("lastOpen"), QStringLiteral("id_") + key), QList<int>{1});
    QVERIFY(h.readReceived(QStringLiteral("receivedMsg_noMember")).isEmpty());
}

void tst_MemberIdentity::bindingCheckAbortsAfterFiveSeconds_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    ScriptedReply silent;
    silent.neverAnswer = true;
    QTest::newRow("no answer") << silent;
    // Never idle for long, so only the bound on the whole check can end it.
    QTest::newRow("a byte every 2 s") << ScriptedReply::trickle(" ", 2000, "application/json");
}

// A binding check that gets no whole answer is given up after 5000 ms, however its server
// keeps it alive, and the load goes on as a guest.
void tst_MemberIdentity::bindingCheckAbortsAfterFiveSeconds()
{
    QFETCH(ScriptedReply, reply);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.server().setReply(FakeHost::kCheckBindPath, reply);
    CMessageManager &manager = h.startManager();
    QElapsedTimer clock;
    clock.start();
    manager.LoadMessage();
    // The list request follows the binding check, so its arrival marks the moment the check was
    // given up. The wait of 8000 ms exceeds the accepted range, so a late abort is reported with
    // its measured time.
    QVERIFY(mctest::waitUntil([&] { return h.server().requestCount(FakeHost::kMsgPath) > 0; }, 8000));
    const qint64 elapsed = clock.elapsed();
    // A coarse Qt timer may fire up to 5 % early.
    QVERIFY2(elapsed >= 4750 && elapsed < 6000, qPrintable(QString::number(elapsed)));
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), -1);
    QVERIFY(h.waitForStatus(0));
    QCOMPARE(manager.loadState(), 1);
}

// Member 0 is a member: what it received and read before stays its own, under "_0".
void tst_MemberIdentity::memberZeroKeepsItsRecords()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    const uint received = LoadHarness::daysAgo(2);
    // An entry joins the message id, the time of receipt and the second number given to message(),
    // here 1 and 10.
    const QString entry = QStringLiteral("1_%1_10").arg(received);
    h.writeReceived(QStringLiteral("receivedMsg_0"), QLatin1String(LoadHarness::kLanguage), {entry});
    // Message 1 is put in both id lists of member 0. If the load looked under another key, the
    // message would come back as unread or new.
    h.writeIds(QStringLiteral("msg"), QStringLiteral("id_0"), {1});
    h.writeIds(QStringLiteral("lastOpen"), QStringLiteral("id_0"), {1});
    h.setBound(0);
    // The message asks to pop up, so the absence of a popup at the end comes from the stored
    // records and not from the message itself.
    const QJsonObject popping = LoadHarness::message(1, 10, {{QStringLiteral("is_pop"), QStringLiteral("1")}});
    h.setList({popping});
    h.setById({popping});
    CMessageManager &manager = h.startManager();
    QSignalSpy popup(&manager, &CMessageManager::signalNeedAutoPopup);
    QVERIFY(h.load());
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), 0);
    QCOMPARE(manager.GetCurrentMemberID(), QStringLiteral("0"));
    QCOMPARE(manager.messages().size(), size_t(1));
    const STMessageInfo &message = manager.messages().front();
    // The date comes from the stored entry of two days ago; a message filed afresh would carry the
    // time of this load.
    QCOMPARE(message.from_date, received);
    QVERIFY(message.is_read);
    QVERIFY(!CMessageManagerTestAccess::hasNewMessage(manager));
    QCOMPARE(h.readReceived(QStringLiteral("receivedMsg_0")), QStringList{entry});
    QVERIFY(h.readReceived(QStringLiteral("receivedMsg_noMember")).isEmpty());
    QCOMPARE(h.readIds(QStringLiteral("lastOpen"), QStringLiteral("id_0")), QList<int>{1});
    // The key without a suffix must stay unwritten, or member 0 would have been treated as having
    // no member id.
    QVERIFY(!h.readState(QStringLiteral("lastOpen"), QStringLiteral("id")).isValid());
    QTRY_COMPARE(h.unreadSignals(), QList<bool>{true});
    // The auto-popup would come 1500 ms after the load.
    QTest::qWait(1800);
    // Counted 300 ms after the popup would have been due; counting right after the load would pass
    // in either case.
    QCOMPARE(popup.count(), 0);
}

QTEST_MAIN(tst_MemberIdentity)
#include "tst_memberidentity.moc"
