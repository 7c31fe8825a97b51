/*
 * Drives message loads against a scripted server and checks both the manager's list and the state
 * it stores. Each test builds its own LoadHarness, seeds it with stored state and scripted
 * replies, runs a load and compares records, requests and stored values. Receipts tie one load to
 * the next: a pair stored by one load is what a later one asks for by id, so a test that expects a
 * message again after a second load scripts it with setById(). Receive times of fresh messages can
 * only be checked against clock readings around the load.
 */
#include <algorithm>

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QThread>

#include "LoadHarness.h"
#include "LogCapture.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::LogCapture;
using mctest::ScriptedReply;
using mctest::sorted;
using mctest::sortedIds;

namespace {

// Receipts are kept in one group per reader and, within it, per language. A guest's group has a
// fixed name, a member's ends in the member id. The tests that sign a member in use 42, so 42
// turns up again in the key id_42 and in the member_id of the list request.
const QString kGuestGroup = QStringLiteral("receivedMsg_noMember");
const QString kMemberGroup = QStringLiteral("receivedMsg_42");
// Under this group the id keys hold the ids that earlier loads have recorded, against which
// newness is judged, and date holds the time the window was last closed.
const QString kLastOpen = QStringLiteral("lastOpen");
const QString kMsg = QStringLiteral("msg");
const QString kId = QStringLiteral("id");
const QString kEnglish = QStringLiteral("English");

// Both values are passed as text, since the load takes a JSON number in these members for 0 or
// false; fieldConversions() shows it.
QJsonObject msg(int id, int pushId, const QString &effective = QStringLiteral("1700000000"), bool pop = false)
{
    return LoadHarness::message(id, pushId,
                                {{QStringLiteral("effective_time"), effective},
                                 {QStringLiteral("is_pop"), pop ? QStringLiteral("1") : QStringLiteral("0")}});
}

// Builds a receipt as it is stored: id 7 received at 1700000000 under push id 70 is
// 7_1700000000_70. Tests compare whole strings, so another field order or separator would break
// them.
QString entry(int id, uint time, int pushId)
{
    return QStringLiteral("%1_%2_%3").arg(id).arg(time).arg(pushId);
}

QList<int> idsOf(const std::vector<STMessageInfo> &messages)
{
    QList<int> ids;
    for (const STMessageInfo &message : messages)
        ids << message.id;
    return ids;
}

// Returns the first record with the id, or null. The pointer leads into the manager's own list, so
// it must not be used after another load has replaced that list. Where an id stands twice, as in
// duplicatedPairs(), it cannot tell the records apart.
const STMessageInfo *find(const CMessageManager &manager, int id)
{
    for (const STMessageInfo &message : manager.messages()) {
        if (message.id == id)
            return &message;
    }
    return nullptr;
}

// Checks the order the manager's sort must give: receive time first, effective time to break ties.
// The casts matter, as both fields are unsigned but ordered as signed values: 3000000000 becomes
// -1294967296 and comes before 50. Equal records compare as false both ways, which std::is_sorted
// needs.
bool inOrder(const std::vector<STMessageInfo> &messages)
{
    return std::is_sorted(messages.cbegin(), messages.cend(), [](const STMessageInfo &a, const STMessageInfo &b) {
        if (int(a.from_date) != int(b.from_date))
            return int(a.from_date) < int(b.from_date);
        return int(a.push_date) < int(b.push_date);
    });
}

// Spells the expected request body byte for byte: no spaces, id before push_message_id, pairs in
// the order given. The pair (1, 10) alone gives {"ids":[{"id":1,"push_message_id":10}]}. Tests
// compare the whole body, so they pin the order of the pairs as well.
QByteArray fetchBody(const QList<QPair<int, int>> &pairs)
{
    QByteArray body = R"({"ids":[)";
    for (int i = 0; i < pairs.size(); ++i) {
        if (i)
            body += ',';
        body += R"({"id":)" + QByteArray::number(pairs.at(i).first) + R"(,"push_message_id":)"
            + QByteArray::number(pairs.at(i).second) + '}';
    }
    return body + "]}";
}

} // namespace

// QTest::addColumn and QFETCH need the type known as a metatype, and the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(mctest::ScriptedReply)

class tst_Load : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void guestFirstRun();
    void guestSecondRun();
    void guestThenMember();
    void replacedListIsOutOfReach();
    void firstReceiptIsTheMembers();
    void languageChange();
    void pushIdChange();
    void duplicatedPairs();
    void oneIdUnderTwoPushes_data();
    void oneIdUnderTwoPushes();
    void fetchedWithoutItsPair();
    void keepDays_data();
    void keepDays();
    void newness_data();
    void newness();
    void newnessIsSticky();
    void sortOrder();
    void sortShapes_data();
    void sortShapes();
    void unread_data();
    void unread();
    void handOverOnManagerThread();
    void bindingCheck_data();
    void bindingCheck();
    void windowClosedOnEarlierDay_data();
    void windowClosedOnEarlierDay();
    void failedFetchById_data();
    void failedFetchById();
    void hostSlotOrder_data();
    void hostSlotOrder();
    void fieldConversions_data();
    void fieldConversions();
};

// With nothing stored, both listed messages are fresh: they take the time of this load as their
// receive time, are recorded as receipts and as seen, and count as new.
void tst_Load::guestFirstRun()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({msg(1, 10, QStringLiteral("1700000100")), msg(2, 20, QStringLiteral("1700000050"))});
    CMessageManager &manager = h.startManager();
    // The receive time is taken somewhere inside the load, so it can only be bounded: one clock
    // reading on either side gives the range.
    const uint before = LoadHarness::nowSeconds();
    QVERIFY(h.load());
    const uint after = LoadHarness::nowSeconds();

    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2}));
    QVERIFY(inOrder(manager.messages()));
    const STMessageInfo *one = find(manager, 1);
    const STMessageInfo *two = find(manager, 2);
    QVERIFY(one && two);
    QVERIFY(one->from_date >= before && one->from_date <= after);
    // Message 2 may be stamped a second later than 1 but not earlier, as it comes second in the
    // reply.
    QVERIFY(two->from_date >= one->from_date && two->from_date <= after);
    QCOMPARE(one->push_date, 1700000100u);
    QCOMPARE(one->title, QStringLiteral("title 1"));
    QCOMPARE(one->date_text, QDateTime::fromSecsSinceEpoch(one->from_date)
                                 .toString(QLocale::system().dateFormat(QLocale::ShortFormat)));
    // Receipts are stored in the reply's order, although message 2, with the smaller effective
    // time, sorts before 1 when both are received in the same second.
    QCOMPARE(h.readReceived(kGuestGroup), (QStringList{entry(1, one->from_date, 10), entry(2, two->from_date, 20)}));
    QCOMPARE(h.readIds(kLastOpen, kId), (QList<int>{1, 2}));
    // A load on its own stores no read ids; and without an earlier receipt there is no pair to ask
    // for, so no fetch by id is made.
    QVERIFY(!h.readState(kMsg, kId).isValid());
    QCOMPARE(h.server().requestCount(FakeHost::kMsgByIdPath), 0);
    QVERIFY(CMessageManagerTestAccess::hasNewMessage(manager));
    QCOMPARE(CMessageManagerTestAccess::guestReceived(manager).size(), 2);
    QVERIFY(CMessageManagerTestAccess::memberReceived(manager).isEmpty());
    QCOMPARE(h.unreadSignals(), QList<bool>{false});
}

// After a restart the list's messages come back through the fetch by id with their
// first receive time, also one that the list no longer holds.
void tst_Load::guestSecondRun()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({msg(1, 10), msg(2, 20)});
    h.startManager();
    QVERIFY(h.load());
    const uint first1 = find(h.manager(), 1)->from_date;
    const uint first2 = find(h.manager(), 2)->from_date;
    const QStringList received = h.readReceived(kGuestGroup);

    h.setList({msg(2, 20)});
    h.setById({msg(1, 10), msg(2, 20)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    const auto fetches = h.server().requestsFor(FakeHost::kMsgByIdPath);
    QCOMPARE(fetches.size(), 1);
    QCOMPARE(fetches.at(0).body, fetchBody({{1, 10}, {2, 20}}));
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2}));
    QCOMPARE(find(manager, 1)->from_date, first1);
    QCOMPARE(find(manager, 2)->from_date, first2);
    // The first run recorded both ids as seen, and the new manager does not inherit the flag of
    // the one before.
    QVERIFY(!CMessageManagerTestAccess::hasNewMessage(manager));
    // Meeting the same pairs again must leave the receipts alone; storing the current time instead
    // would restart the 30 days that a message is kept.
    QCOMPARE(h.readReceived(kGuestGroup), received);
    QCOMPARE(h.readIds(kLastOpen, kId), (QList<int>{1, 2}));
}

// A guest's history carries over to the member who signs in: message 1, received and read as a
// guest, keeps its receive time and read mark on the member's list, while the guest's own stored
// state stays as it was.
void tst_Load::guestThenMember()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({msg(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    const uint first1 = find(manager, 1)->from_date;
    CMessageManagerTestAccess::messageAt(manager, 0)->is_read = true;
    manager.UpdateLocalReadedMessageId();
    // The read ids reach the file through a queued job, so a look at the file before that job has
    // run could find nothing.
    CMessageManagerTestAccess::waitForStateWrites(manager);
    QCOMPARE(h.readIds(kMsg, kId), QList<int>{1});
    const QStringList guestReceived = h.readReceived(kGuestGroup);

    h.host().setMember(42, QStringLiteral("token"));
    manager.UpdateRegisterState(1);
    h.setList({msg(1, 10), msg(5, 50)});
    h.setById({msg(1, 10)});
    const uint before = LoadHarness::nowSeconds();
    QVERIFY(h.load());

    QCOMPARE(manager.loadState(), 1);
    QVERIFY(h.server().requestsFor(FakeHost::kMsgPath).last().query.contains("&member_id=42&"));
    // The member has received nothing yet; the guest's receipt is asked for.
    QCOMPARE(h.server().requestsFor(FakeHost::kMsgByIdPath).last().body, fetchBody({{1, 10}}));
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 5}));
    QCOMPARE(find(manager, 1)->from_date, first1);
    QVERIFY(find(manager, 1)->is_read);
    QVERIFY(find(manager, 5)->from_date >= before);
    QVERIFY(!find(manager, 5)->is_read);
    // The member's group gains an entry for 5 alone. Message 1 goes on resting on the guest's
    // receipt, which is not copied over.
    QCOMPARE(h.readReceived(kMemberGroup), QStringList{entry(5, find(manager, 5)->from_date, 50)});
    QCOMPARE(h.readReceived(kGuestGroup), guestReceived);
    // The seen ids are stored as the load gathered them, fresh ones from the list before those
    // fetched by id, so 5 precedes 1. The sorted order plays no part here.
    QCOMPARE(h.readIds(kLastOpen, QStringLiteral("id_42")), (QList<int>{5, 1}));
    QCOMPARE(h.readIds(kLastOpen, kId), QList<int>{1});
    QCOMPARE(CMessageManagerTestAccess::memberReceived(manager).size(), 1);
    QCOMPARE(CMessageManagerTestAccess::guestReceived(manager).size(), 1);
    QCOMPARE(h.unreadSignals().last(), false);
}

// When the member and the guest both hold a pair, the member's receipt, which comes
// first in the snapshot, gives the receive time.
// A record is reached through the generation of its list: once another load has ended,
// that generation reaches nothing, not even at an index the new list has.
void tst_Load::replacedListIsOutOfReach()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({msg(1, 10), msg(2, 20)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    const quint64 first = manager.listGeneration();
    QVERIFY(manager.isCurrentList(first));
    QCOMPARE(manager.messageAt(first, 1), &manager.messages().at(1));
    // With two records the valid indexes are 0 and 1, so 2 and -1 must give null and not a pointer
    // outside the list.
    QVERIFY(!manager.messageAt(first, 2));
    QVERIFY(!manager.messageAt(first, -1));

    // Both pairs have receipts by now, so the second load gets them back by id. That keeps the new
    // list at two records: index 0 exists in it, and the lookup through the first generation can
    // fail for no other reason than its age.
    h.setById({msg(1, 10), msg(2, 20)});
    QVERIFY(h.load());
    const quint64 second = manager.listGeneration();
    QVERIFY(!manager.isCurrentList(first));
    QVERIFY(manager.isCurrentList(second));
    QCOMPARE(manager.messages().size(), size_t(2));
    QVERIFY(!manager.messageAt(first, 0));
    QCOMPARE(manager.messageAt(second, 0), &manager.messages().at(0));
}

// Member and guest hold the same pair (1, 10) with different times, so the receive time on the
// list tells which receipt was used: three days ago is the member's, one day ago the guest's.
void tst_Load::firstReceiptIsTheMembers()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    const uint memberTime = LoadHarness::daysAgo(3);
    const uint guestTime = LoadHarness::daysAgo(1);
    h.writeReceived(kMemberGroup, kEnglish, {entry(1, memberTime, 10)});
    h.writeReceived(kGuestGroup, kEnglish, {entry(1, guestTime, 10)});
    h.host().setMember(42, QStringLiteral("token"));
    h.setById({msg(1, 10)});
    CMessageManager &manager = h.startManager(kEnglish, 1);
    QVERIFY(h.load());
    // The pair is asked for twice, once for each receipt, yet the reply gives one record.
    QCOMPARE(h.server().requestsFor(FakeHost::kMsgByIdPath).last().body, fetchBody({{1, 10}, {1, 10}}));
    QCOMPARE(idsOf(manager.messages()), QList<int>{1});
    QCOMPARE(manager.messages().front().from_date, memberTime);
}

// Receipts belong to a language as well as to a reader: a message received in English is fresh in
// Arabic, and going back to English finds the old receive time again.
void tst_Load::languageChange()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({msg(1, 10)});
    h.setById({msg(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    const uint english = manager.messages().front().from_date;

    manager.UpdateLanguage(QStringLiteral("Arabic"));
    const uint before = LoadHarness::nowSeconds();
    QVERIFY(h.load());
    QVERIFY(h.server().requestsFor(FakeHost::kMsgPath).last().query.startsWith("pid=1&lang=Arabic&"));
    // Nothing was received in Arabic: no fetch by id, and the message is fresh again.
    QCOMPARE(h.server().requestCount(FakeHost::kMsgByIdPath), 0);
    QCOMPARE(idsOf(manager.messages()), QList<int>{1});
    const uint arabic = manager.messages().front().from_date;
    QVERIFY(arabic >= before);
    // The load in Arabic adds a receipt under its own language and leaves the English one
    // untouched.
    QCOMPARE(h.readReceived(kGuestGroup, kEnglish), QStringList{entry(1, english, 10)});
    QCOMPARE(h.readReceived(kGuestGroup, QStringLiteral("Arabic")), QStringList{entry(1, arabic, 10)});

    manager.UpdateLanguage(kEnglish);
    QVERIFY(h.load());
    // Of the three loads just this last one finds receipts in its own language, hence a single
    // fetch by id.
    const auto fetches = h.server().requestsFor(FakeHost::kMsgByIdPath);
    QCOMPARE(fetches.size(), 1);
    QCOMPARE(fetches.at(0).query, QByteArray("pid=1&lang=English"));
    QCOMPARE(manager.messages().front().from_date, english);
}

// A message pushed again under a new push id is received afresh; its stored entry
// is replaced in place.
void tst_Load::pushIdChange()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    // Entry 2 makes the position visible: after the load the new entry for message 1 must still
    // stand before it, not behind it.
    h.writeReceived(kGuestGroup, kEnglish, {entry(1, 1700000000u, 10), entry(2, 1700000000u, 20)});
    h.setList({msg(1, 11)});
    h.setById({msg(1, 10)});
    CMessageManager &manager = h.startManager();
    const uint before = LoadHarness::nowSeconds();
    QVERIFY(h.load());
    // The fetch uses the receipts as they stood before the list was applied, so it still names the
    // old pair (1, 10). The copy of message 1 that comes back under push id 10 does not appear
    // beside the one taken from the list under 11.
    QCOMPARE(h.server().requestsFor(FakeHost::kMsgByIdPath).last().body, fetchBody({{1, 10}, {2, 20}}));
    QCOMPARE(idsOf(manager.messages()), QList<int>{1});
    const STMessageInfo &message = manager.messages().front();
    QCOMPARE(message.push_message_id, 11);
    QVERIFY(message.from_date >= before);
    QCOMPARE(h.readReceived(kGuestGroup), (QStringList{entry(1, message.from_date, 11), entry(2, 1700000000u, 20)}));
}

// A repeated pair counts once, but one id under two push ids, neither received before, makes two
// records: the five listed messages leave the push ids 10, 12 and 30. oneIdUnderTwoPushes() covers
// the case where the file already holds one of the pairs.
void tst_Load::duplicatedPairs()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({msg(1, 10), msg(1, 10), msg(1, 12), msg(3, 30), msg(3, 30)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 1, 3}));
    QList<int> pushIds;
    for (const STMessageInfo &message : manager.messages())
        pushIds << message.push_message_id;
    QCOMPARE(sorted(pushIds), (QList<int>{10, 12, 30}));
    // The file keeps only the later pair of an id.
    uint time12 = 0;
    // find() would return whichever record of id 1 comes first, so the one to compare with the
    // file is picked by its push id.
    for (const STMessageInfo &message : manager.messages()) {
        if (message.push_message_id == 12)
            time12 = message.from_date;
    }
    QCOMPARE(h.readReceived(kGuestGroup), (QStringList{entry(1, time12, 12), entry(3, find(manager, 3)->from_date, 30)}));
    // One id is stored for each record, which is why 1 stands here twice.
    QCOMPARE(h.readIds(kLastOpen, kId), (QList<int>{1, 1, 3}));
}

void tst_Load::oneIdUnderTwoPushes_data()
{
    QTest::addColumn<int>("ageDays");
    QTest::addColumn<bool>("receivedFirst");
    QTest::addColumn<bool>("shown");
    QTest::newRow("3 days ago, received pair first") << 3 << true << true;
    QTest::newRow("3 days ago, received pair second") << 3 << false << true;
    QTest::newRow("31 days ago") << 31 << false << false;
}

// A reply that keeps carrying one message under two push ids delivers one message: it keeps
// the receive time of the pair the file holds, load after load, and leaves after 30 days.
void tst_Load::oneIdUnderTwoPushes()
{
    QFETCH(int, ageDays);
    QFETCH(bool, receivedFirst);
    QFETCH(bool, shown);
    LoadHarness h;
    QVERIFY(h.isReady());
    const uint received = LoadHarness::daysAgo(ageDays);
    // Neither reply carries message 2. Its entry shows that a receipt without a message stays in
    // the file and goes on being asked for.
    const QStringList stored{entry(1, received, 12), entry(2, received, 20)};
    h.writeReceived(kGuestGroup, kEnglish, stored);
    // Both orders are tried because (1, 10), which has no receipt, must not pass for a fresh
    // message, even when it is met before the received pair (1, 12).
    h.setList(receivedFirst ? QJsonArray{msg(1, 12), msg(1, 10)} : QJsonArray{msg(1, 10), msg(1, 12)});
    h.setById({msg(1, 12)});
    CMessageManager &manager = h.startManager();
    // The second pass starts from what the first one stored. Had the first load recorded (1, 10)
    // in place of (1, 12), the receipts, the next request and the receive time would all be
    // different.
    for (int load = 1; load <= 2; ++load) {
        QVERIFY(h.load());
        QCOMPARE(manager.loadState(), 1);
        QCOMPARE(idsOf(manager.messages()), shown ? QList<int>{1} : QList<int>());
        if (shown) {
            QCOMPARE(manager.messages().front().from_date, received);
            QCOMPARE(manager.messages().front().push_message_id, 12);
        }
        QCOMPARE(h.readReceived(kGuestGroup), stored);
        QCOMPARE(h.server().requestsFor(FakeHost::kMsgByIdPath).last().body, fetchBody({{1, 12}, {2, 20}}));
    }
}

// A message that the fetch by id returns under a pair the file does not hold keeps a
// receive time all the same: its id's earlier receipt, or, for an id never received,
// the time of this fetch, recorded like a fresh message's; and it leaves after 30 days.
void tst_Load::fetchedWithoutItsPair()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    const uint received = LoadHarness::daysAgo(2);
    h.writeReceived(kGuestGroup, kEnglish, {entry(7, received, 70)});
    // Stored is (7, 70) but returned is (7, 71): the id matches and the pair does not. Id 8 has no
    // receipt at all.
    h.setById({msg(7, 71), msg(8, 80)});
    CMessageManager &manager = h.startManager();
    const uint before = LoadHarness::nowSeconds();
    QVERIFY(h.load());
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{7, 8}));
    QCOMPARE(find(manager, 7)->from_date, received);
    const uint first8 = find(manager, 8)->from_date;
    QVERIFY(first8 >= before);
    // The entry for 7 keeps push id 70, although the record came under 71; the entry for 8 is
    // added behind it with the time this load gave the message.
    QCOMPARE(h.readReceived(kGuestGroup), (QStringList{entry(7, received, 70), entry(8, first8, 80)}));
    QCOMPARE(h.readIds(kLastOpen, kId), (QList<int>{7, 8}));

    // A month later both have aged out; the file still holds them.
    const QStringList old{entry(7, LoadHarness::daysAgo(31), 70), entry(8, LoadHarness::daysAgo(31), 80)};
    // The same manager loads again, so the new ages take effect only because a load reads the
    // receipts from the file anew.
    h.writeReceived(kGuestGroup, kEnglish, old);
    QVERIFY(h.load());
    QCOMPARE(h.server().requestsFor(FakeHost::kMsgByIdPath).last().body, fetchBody({{7, 70}, {8, 80}}));
    QVERIFY(manager.messages().empty());
    QCOMPARE(h.readReceived(kGuestGroup), old);
}

// ageExtraSeconds is added to the age, so 30 days and -60 make a receipt one minute short of 30
// days. returnedPush is the push id in the reply to the fetch by id. keepsFirstTime counts just
// for the rows that are shown.
void tst_Load::keepDays_data()
{
    QTest::addColumn<int>("ageDays");
    QTest::addColumn<int>("ageExtraSeconds");
    QTest::addColumn<bool>("inList");
    QTest::addColumn<int>("returnedPush");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("keepsFirstTime");
    QTest::newRow("29 days ago") << 29 << 0 << false << 70 << true << true;
    // A message is shown while its age is below 30 days and is gone at exactly 30. The minute
    // leaves time for the load itself; the next row needs no such margin, since passing time only
    // makes its message older.
    QTest::newRow("30 days less a minute") << 30 << -60 << false << 70 << true << true;
    QTest::newRow("exactly 30 days ago") << 30 << 0 << false << 70 << false << false;
    QTest::newRow("31 days ago") << 31 << 0 << false << 70 << false << false;
    QTest::newRow("server returns another push id") << 2 << 0 << false << 71 << true << true;
    QTest::newRow("already taken from the list") << 2 << 0 << true << 70 << true << false;
}

void tst_Load::keepDays()
{
    QFETCH(int, ageDays);
    QFETCH(int, ageExtraSeconds);
    QFETCH(bool, inList);
    QFETCH(int, returnedPush);
    QFETCH(bool, shown);
    QFETCH(bool, keepsFirstTime);
    LoadHarness h;
    QVERIFY(h.isReady());
    // Subtracting as int lets a negative extra move the time forward: with -60 the result is
    // daysAgo(30) plus 60 seconds.
    const uint received = uint(int(LoadHarness::daysAgo(ageDays)) - ageExtraSeconds);
    h.writeReceived(kGuestGroup, kEnglish, {entry(7, received, 70)});
    // Push id 71 makes the listed message 7 fresh although (7, 70) is stored. The copy that the
    // fetch returns under 70 is then left out, so the receive time is that of this load.
    if (inList)
        h.setList({msg(7, 71)});
    h.setById({msg(7, returnedPush)});
    CMessageManager &manager = h.startManager();
    const uint before = LoadHarness::nowSeconds();
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(idsOf(manager.messages()), shown ? QList<int>{7} : QList<int>());
    if (shown) {
        const uint from = manager.messages().front().from_date;
        if (keepsFirstTime)
            QCOMPARE(from, received);
        else
            QVERIFY(from >= before);
        // A record from the list has the list's push id; one from the fetch has the push id the
        // server answered with, even where the stored receipt names another.
        QCOMPARE(manager.messages().front().push_message_id, inList ? 71 : returnedPush);
    }
    // Old receipts are never dropped from the file.
    QVERIFY(h.readReceived(kGuestGroup).contains(inList ? entry(7, manager.messages().front().from_date, 71)
                                                         : entry(7, received, 70)));
}

// The ids in seen are stored under key before the load. A message is new when its id is missing
// from the seen ids that count for the reader: a guest's count for a member too, those of another
// member do not.
void tst_Load::newness_data()
{
    QTest::addColumn<bool>("member");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("seen");
    QTest::addColumn<bool>("isNew");
    QTest::newRow("first run") << false << QString() << QList<int>() << true;
    QTest::newRow("all seen") << false << kId << QList<int>{1, 2} << false;
    QTest::newRow("one unseen") << false << kId << QList<int>{1} << true;
    QTest::newRow("seen as guest counts for the member") << true << kId << QList<int>{1, 2} << false;
    QTest::newRow("the member's own key") << true << QStringLiteral("id_42") << QList<int>{2, 1} << false;
    QTest::newRow("another member's key") << true << QStringLiteral("id_7") << QList<int>{1, 2} << true;
    // The key id_ is a member's key with an empty member id; a guest's load takes it into account
    // besides id.
    QTest::newRow("a guest also reads key id_") << false << QStringLiteral("id_") << QList<int>{1, 2} << false;
}

void tst_Load::newness()
{
    QFETCH(bool, member);
    QFETCH(QString, key);
    QFETCH(QList<int>, seen);
    QFETCH(bool, isNew);
    LoadHarness h;
    QVERIFY(h.isReady());
    // An empty key stands for a first run, with no seen ids stored at all.
    if (!key.isEmpty())
        h.writeIds(kLastOpen, key, seen);
    if (member)
        h.host().setMember(42, QStringLiteral("token"));
    h.setList({msg(1, 10), msg(2, 20)});
    CMessageManager &manager = h.startManager(kEnglish, member ? 1 : 0);
    QVERIFY(h.load());
    QCOMPARE(CMessageManagerTestAccess::hasNewMessage(manager), isNew);
    // After the load the reader's own key holds the ids of the current list in the list's order:
    // where 2, 1 was stored before, it now reads 1, 2.
    QCOMPARE(h.readIds(kLastOpen, member ? QStringLiteral("id_42") : kId), (QList<int>{1, 2}));
    // The guest's ids serve the member's load for comparison and must come out of it unchanged.
    if (member && key == kId)
        QCOMPARE(h.readIds(kLastOpen, kId), seen);
}

// The second load finds message 1 already seen, as the first one recorded it, yet the flag raised
// by the first stays up. It is bound to the manager: guestSecondRun() shows a new one starting
// with it down.
void tst_Load::newnessIsSticky()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({msg(1, 10)});
    h.setById({msg(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QVERIFY(CMessageManagerTestAccess::hasNewMessage(manager));
    QVERIFY(h.load());
    QCOMPARE(idsOf(manager.messages()), QList<int>{1});
    QVERIFY(CMessageManagerTestAccess::hasNewMessage(manager));
}

// Earlier receipts first; within one second by effective time, read as signed values.
void tst_Load::sortOrder()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    const uint time = LoadHarness::daysAgo(1);
    // Three messages share one receive time, so effective time decides among them: 13 with
    // -1294967296 as a signed value, then 12 with 50, then 11 with 300. Message 14 is a day older
    // and leads in spite of its 999, and the fresh 21 ends the list in spite of its 5.
    h.writeReceived(kGuestGroup, kEnglish,
                    {entry(11, time, 110), entry(12, time, 120), entry(13, time, 130), entry(14, time - 86400, 140)});
    h.setById({msg(11, 110, QStringLiteral("300")), msg(12, 120, QStringLiteral("50")),
               msg(13, 130, QStringLiteral("3000000000")), msg(14, 140, QStringLiteral("999"))});
    h.setList({msg(21, 210, QStringLiteral("5"))});
    CMessageManager &manager = h.startManager();
    // The capture has to exist before the load, since the lines are written while the list is
    // being sorted.
    LogCapture log;
    QVERIFY(h.load());
    QCOMPARE(idsOf(manager.messages()), (QList<int>{14, 13, 12, 11, 21}));
    QCOMPARE(manager.messages().at(1).push_date, 3000000000u);

    // Two lines per comparison, also with the log switched off.
    const QStringList from = log.texts().filter(QRegularExpression(QStringLiteral("^a\\.from_date: -?\\d+ b\\.from_date: -?\\d+$")));
    const QStringList push = log.texts().filter(QRegularExpression(QStringLiteral("^a\\.push_date: -?\\d+ b\\.push_date: -?\\d+$")));
    QVERIFY(!from.isEmpty());
    // Both lines are written even where the receive times alone settle a comparison, so the two
    // counts agree.
    QCOMPARE(push.size(), from.size());
    // The log shows the value that was compared, hence the negative number and not 3000000000.
    QVERIFY(push.join(QLatin1Char(' ')).contains(QLatin1String("-1294967296")));
}

void tst_Load::sortShapes_data()
{
    QTest::addColumn<QList<int>>("freshEffective");
    QTest::addColumn<int>("earlierCount");
    QTest::addColumn<int>("maxComparisons");
    constexpr int kCount = 200;
    QList<int> ascending, descending, shuffled;
    for (int i = 0; i < kCount; ++i) {
        ascending << 1000 + i;
        descending << 1000 + kCount - i;
        // 7919 and 200 share no factor, so the products modulo 200 take each value from 0 to 199
        // once: i = 0, 1, 2 gives 1000, 1119, 1038.
        shuffled << 1000 + (i * 7919) % kCount;
    }
    // What a load gives: fresh messages share their receive time and come in the server's order.
    QTest::newRow("fresh, in effective order") << ascending << 0 << kCount;
    // For 200 records n log n is about 1500, far above the 400 comparisons allowed here, so the
    // sort has to make use of a run that is already there, even a reversed one.
    QTest::newRow("fresh, in reverse effective order") << descending << 0 << 2 * kCount;
    // This row holds 300 records, 200 fresh and 100 earlier, and allows 800 comparisons. The
    // earlier ones come in the reverse of the order wanted and belong in front of the fresh ones.
    QTest::newRow("fresh, then earlier ones newest first") << ascending << kCount / 2 << 4 * kCount;
    // Any order still sorts, at a merge sort's cost.
    QTest::newRow("fresh, shuffled") << shuffled << 0 << 12 * kCount;
}

// The ordering writes its two lines for every comparison it makes, and on the shapes a
// load produces it makes few: a number near the list's length, not n log n.
void tst_Load::sortShapes()
{
    QFETCH(QList<int>, freshEffective);
    QFETCH(int, earlierCount);
    QFETCH(int, maxComparisons);
    LoadHarness h;
    QVERIFY(h.isReady());
    QJsonArray list, byId;
    QStringList receipts;
    for (int i = 0; i < freshEffective.size(); ++i)
        list.append(msg(i + 1, (i + 1) * 10, QString::number(freshEffective.at(i))));
    // Ids from 10000 up cannot meet the listed ids, which start at 1. Each receipt is an hour
    // older than the one before; the oldest of 100 is a little over five days old, well inside the
    // 30 days, so none of them drops out of the count below.
    for (int i = 0; i < earlierCount; ++i) {
        const int id = 10000 + i;
        receipts << entry(id, LoadHarness::daysAgo(1) - uint(i) * 3600, id * 10);
        byId.append(msg(id, id * 10, QStringLiteral("5")));
    }
    if (!receipts.isEmpty())
        h.writeReceived(kGuestGroup, kEnglish, receipts);
    h.setList(list);
    h.setById(byId);
    CMessageManager &manager = h.startManager();
    LogCapture log;
    QVERIFY(h.load());
    QCOMPARE(int(manager.messages().size()), freshEffective.size() + earlierCount);
    QVERIFY(inOrder(manager.messages()));

    const QStringList lines = log.texts().filter(QRegularExpression(QStringLiteral("^a\\.(from|push)_date: ")));
    QVERIFY(lines.size() % 2 == 0);
    // Half the number of lines is taken as the number of comparisons, which holds only if they
    // come in strict pairs, from_date first and push_date right after it.
    for (int i = 0; i < lines.size(); i += 2) {
        QVERIFY2(lines.at(i).startsWith(QLatin1String("a.from_date: ")), qPrintable(lines.at(i)));
        QVERIFY2(lines.at(i + 1).startsWith(QLatin1String("a.push_date: ")), qPrintable(lines.at(i + 1)));
    }
    const int comparisons = lines.size() / 2;
    // Sorting n records takes at least n - 1 comparisons, so a lower count would mean that some
    // were made without being logged.
    QVERIFY(comparisons >= manager.messages().size() - 1);
    QVERIFY2(comparisons <= maxComparisons, qPrintable(QString::number(comparisons)));
}

void tst_Load::unread_data()
{
    QTest::addColumn<QList<int>>("listed");
    QTest::addColumn<QList<int>>("read");
    QTest::addColumn<bool>("allRead");
    QTest::newRow("empty list") << QList<int>() << QList<int>() << true;
    // The read id 9 belongs to no listed message and must not change the answer.
    QTest::newRow("all read") << QList<int>{1, 2} << QList<int>{2, 1, 9} << true;
    QTest::newRow("one unread") << QList<int>{1, 2} << QList<int>{1} << false;
    QTest::newRow("none read") << QList<int>{1, 2} << QList<int>() << false;
}

// The signal's argument is true when nothing is unread.
void tst_Load::unread()
{
    QFETCH(QList<int>, listed);
    QFETCH(QList<int>, read);
    QFETCH(bool, allRead);
    LoadHarness h;
    QVERIFY(h.isReady());
    QJsonArray list;
    for (int id : listed)
        list.append(msg(id, id * 10, QStringLiteral("1700000000"), true));
    h.setList(list);
    if (!read.isEmpty())
        h.writeIds(kMsg, kId, read);
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(h.unreadSignals(), QList<bool>{allRead});
    for (const STMessageInfo &message : manager.messages())
        QCOMPARE(message.is_read, read.contains(message.id));
    // Asking again must give the load's own answer. The signal is expected before
    // CheckHasUnReadMessage() returns, so there is no wait.
    QList<bool> again;
    connect(&manager, &CMessageManager::signalIsHasUnreadMessage, this, [&again](bool value) { again << value; });
    manager.CheckHasUnReadMessage();
    QCOMPARE(again, QList<bool>{allRead});
}

// The result is handed over on the manager's thread: fields first, then the load
// state, then the status signal, then the completion handler's unread signal.
void tst_Load::handOverOnManagerThread()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({msg(1, 10), msg(2, 20)});
    CMessageManager &manager = h.startManager();
    QStringList seen;
    // Both slots note what a receiver can see at the moment of the signal. The direct connection
    // runs them on the emitting thread; with a queued one they would run on the manager's thread
    // in any case, and the thread check would prove nothing.
    connect(&manager, &CMessageManager::signalUpdateStatusChanged, &manager, [&] {
        seen << QStringLiteral("status %1 %2 %3")
                    .arg(manager.loadState())
                    .arg(manager.messages().size())
                    .arg(QThread::currentThread() == manager.thread());
    }, Qt::DirectConnection);
    connect(&manager, &CMessageManager::signalIsHasUnreadMessage, &manager, [&](bool allRead) {
        seen << QStringLiteral("unread %1 %2 %3 %4")
                    .arg(allRead)
                    .arg(manager.loadState())
                    .arg(manager.messages().size())
                    .arg(QThread::currentThread() == manager.thread());
    }, Qt::DirectConnection);
    // LoadMessage() is called here without h.load(), so that the state can be seen at 0 while the
    // load is still running.
    manager.LoadMessage();
    QCOMPARE(manager.loadState(), 0);
    QVERIFY(h.waitForStatus(0));
    // The completion handler runs inside the status signal, so the two may come in
    // either order here; each saw the whole result.
    QCOMPARE(seen.size(), 2);
    // The text reads as load state 1, two messages, manager's thread. The unread line puts its own
    // argument first, 0 because something is unread.
    QVERIFY2(seen.contains(QStringLiteral("status 1 2 1")), qPrintable(seen.join(QLatin1String(", "))));
    QVERIFY2(seen.contains(QStringLiteral("unread 0 1 2 1")), qPrintable(seen.join(QLatin1String(", "))));
}

void tst_Load::bindingCheck_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("bound");

    // Turns a plain answer into the reply a binding check receives: the text is enciphered and
    // then put into the envelope.
    const auto answer = [](const QByteArray &plain) {
        return ScriptedReply{200, {}, LoadHarness::bindEnvelope(LoadHarness::encipheredAnswer(plain))};
    };
    QTest::newRow("bound") << answer(R"({"is_bind_member":1,"member_id":42})") << 42;
    // Member id 0 counts as bound; having no bound member is -1, so code that takes 0 for none
    // would fail this row.
    QTest::newRow("member 0") << answer(R"({"is_bind_member":1,"member_id":0})") << 0;
    QTest::newRow("not bound") << answer(R"({"is_bind_member":0,"member_id":42})") << -1;
    QTest::newRow("flag as text") << answer(R"({"is_bind_member":"1","member_id":42})") << -1;
    QTest::newRow("no member id") << answer(R"({"is_bind_member":1})") << -1;
    QTest::newRow("answer not an object") << answer(R"([1,42])") << -1;
    QTest::newRow("undecipherable")
        << ScriptedReply{200, {}, LoadHarness::bindEnvelope(QStringLiteral("%%%not base64%%%"))} << -1;
    QTest::newRow("code 500") << ScriptedReply{200, {}, R"({"code":500,"message":"no"})"} << -1;
    // This reply would bind, and two of the rows below spoil it in one point each: the code
    // becomes text, or the same body comes with HTTP status 404. One such flaw must be enough to
    // go on as a guest.
    const QByteArray bound = LoadHarness::bindEnvelope(LoadHarness::encipheredAnswer(R"({"is_bind_member":1,"member_id":42})"));
    QTest::newRow("code as text") << ScriptedReply{200, {}, QByteArray(bound).replace("\"code\":200", "\"code\":\"200\"")}
                                  << -1;
    QTest::newRow("no data") << ScriptedReply{200, {}, R"({"code":200})"} << -1;
    QTest::newRow("HTTP 404") << ScriptedReply{404, {}, bound} << -1;
    // With no answer at all the load must still come to its end within the time that h.load()
    // waits for it.
    ScriptedReply silent;
    silent.neverAnswer = true;
    QTest::newRow("never answers") << silent << -1;
}

// Whatever the answer, the load goes on, once, for the bound member or as a guest.
void tst_Load::bindingCheck()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(int, bound);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.server().setReply(FakeHost::kCheckBindPath, reply);
    h.setList({msg(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), bound);
    QCOMPARE(manager.GetCurrentMemberID(), bound >= 0 ? QString::number(bound) : QString());
    QCOMPARE(h.server().requestCount(FakeHost::kCheckBindPath), 1);
    QCOMPARE(h.server().requestCount(FakeHost::kMsgPath), 1);
    // No member is signed in at the host, so the list is asked for with an empty member id even
    // where the check finds one. The bound id decides under which group and key the results are
    // stored.
    QVERIFY(h.server().requestsFor(FakeHost::kMsgPath).last().query.contains("&member_id=&"));
    const QString group = bound >= 0 ? QStringLiteral("receivedMsg_%1").arg(bound) : kGuestGroup;
    QCOMPARE(h.readReceived(group).size(), 1);
    QCOMPARE(h.readIds(kLastOpen, bound >= 0 ? QStringLiteral("id_%1").arg(bound) : kId), QList<int>{1});

    // A second load keeps the outcome of the check, a failed one included, and does not ask again.
    QVERIFY(h.load());
    QCOMPARE(h.server().requestCount(FakeHost::kCheckBindPath), 1);
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), bound);
}

// The limit is local midnight, not a span of 24 hours: yesterday 23:59 is an earlier day even
// shortly after midnight, while the first second of today is not. A missing, zero or non-numeric
// date counts as an earlier day too; a date in the future does not.
void tst_Load::windowClosedOnEarlierDay_data()
{
    QTest::addColumn<QVariant>("closed");
    QTest::addColumn<bool>("earlierDay");
    const QDateTime today(QDate::currentDate(), QTime(0, 0), Qt::LocalTime);
    QTest::newRow("never closed") << QVariant() << true;
    QTest::newRow("zero") << QVariant(0u) << true;
    QTest::newRow("now") << QVariant(LoadHarness::nowSeconds()) << false;
    QTest::newRow("start of today") << QVariant(uint(today.toSecsSinceEpoch())) << false;
    QTest::newRow("a second before today") << QVariant(uint(today.toSecsSinceEpoch() - 1)) << true;
    QTest::newRow("yesterday 23:59")
        << QVariant(uint(QDateTime(today.date().addDays(-1), QTime(23, 59), Qt::LocalTime).toSecsSinceEpoch())) << true;
    QTest::newRow("tomorrow") << QVariant(uint(today.addDays(1).toSecsSinceEpoch())) << false;
    QTest::newRow("text") << QVariant(QStringLiteral("soon")) << true;
}

void tst_Load::windowClosedOnEarlierDay()
{
    QFETCH(QVariant, closed);
    QFETCH(bool, earlierDay);
    LoadHarness h;
    QVERIFY(h.isReady());
    // An invalid QVariant stands for a window never closed, so the date is left out of the stored
    // state.
    if (closed.isValid())
        h.writeState(kLastOpen, QStringLiteral("date"), closed);
    QCOMPARE(h.startManager().CheckDateIsNew(), earlierDay);
}

void tst_Load::failedFetchById_data()
{
    QTest::addColumn<ScriptedReply>("fetchReply");
    QTest::addColumn<QList<int>>("read");
    QTest::addColumn<QList<bool>>("unread");
    // A proper reply whose transfer breaks off: what did arrive must not be taken for the whole.
    ScriptedReply reset;
    reset.closeMidBody = true;
    reset.body = LoadHarness::envelope({msg(1, 10), msg(2, 20)});
    const ScriptedReply notJson{200, {}, "not json"};
    const ScriptedReply badCode{200, {}, R"({"code":500,"message":"busy"})"};
    const ScriptedReply serverError{503, {}, QByteArray()};
    const QList<QPair<const char *, ScriptedReply>> faults{
        {"transfer broken", reset}, {"not JSON", notJson}, {"code 500", badCode}, {"status 503", serverError}};
    // Each fault gets two rows, since what may be signalled depends on whether the one message at
    // hand is read.
    for (const auto &row : faults) {
        // The partial list holds one unread message: that much may be said.
        QTest::addRow("%s, fresh message unread", row.first) << row.second << QList<int>() << QList<bool>{false};
        // Everything it holds is read, but it is partial: no "nothing unread".
        QTest::addRow("%s, fresh message read", row.first) << row.second << QList<int>{3} << QList<bool>();
    }
}

// A load whose fetch by id failed shows what it has, but keeps the newness baseline:
// the next good load does not take the earlier messages for new ones, and the host is
// never told that nothing is unread on the strength of the partial list.
void tst_Load::failedFetchById()
{
    QFETCH(ScriptedReply, fetchReply);
    QFETCH(QList<int>, read);
    QFETCH(QList<bool>, unread);
    LoadHarness h;
    QVERIFY(h.isReady());
    // The first load stores receipts for 1 and 2 and records both as seen. This is the baseline
    // that the failed fetch must leave intact.
    h.setList({msg(1, 10), msg(2, 20)});
    h.startManager();
    QVERIFY(h.load());
    QCOMPARE(sorted(h.readIds(kLastOpen, kId)), (QList<int>{1, 2}));

    if (!read.isEmpty())
        h.writeIds(kMsg, kId, read);
    h.setList({msg(3, 30)});
    h.server().setReply(FakeHost::kMsgByIdPath, fetchReply);
    CMessageManager &partial = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(partial.loadState(), 1);
    QCOMPARE(idsOf(partial.messages()), QList<int>{3});
    // The new id joins those already recorded. Storing 3 alone would make 1 and 2 look new at the
    // next complete load.
    QCOMPARE(sorted(h.readIds(kLastOpen, kId)), (QList<int>{1, 2, 3}));
    QCOMPARE(h.unreadSignals(), unread);
    // The list stays partial after the load, so asking again follows the same rule: one more false
    // where message 3 is unread, and silence where it is read.
    partial.CheckHasUnReadMessage();
    QCOMPARE(h.unreadSignals(), unread + unread);

    // The fetch works again and message 3 has a receipt by now, so all three come back by id.
    // Messages 1 and 2 are unread in every row, hence the one false at the end.
    h.setList({});
    h.setById({msg(1, 10), msg(2, 20), msg(3, 30)});
    CMessageManager &good = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(sortedIds(good.messages()), (QList<int>{1, 2, 3}));
    QVERIFY(!CMessageManagerTestAccess::hasNewMessage(good));
    QCOMPARE(h.unreadSignals(), QList<bool>{false});
}

// The column expected holds the signals in order of arrival, and listRequests shows whether the
// slot's action caused a further load.
void tst_Load::hostSlotOrder_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("listRequests");
    QTest::newRow("nothing") << QString() << QStringList{"status", "unread false"} << 1;
    QTest::newRow("starts the next load")
        << QStringLiteral("load") << QStringList{"status", "unread false", "status", "unread false"} << 2;
    // The load's answer is not held back until the window closes: it arrives while the window is
    // open, and another one follows after that.
    QTest::newRow("opens the window")
        << QStringLiteral("window")
        << QStringList{"status", "unread false in window", "unread false"} << 1;
}

// A host connects before InitDir, as a host does; whatever its status slot does, it sees
// each load's status and then that load's unread answer, and never the answer late.
void tst_Load::hostSlotOrder()
{
    QFETCH(QString, slot);
    QFETCH(QStringList, expected);
    QFETCH(int, listRequests);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({msg(1, 10), msg(2, 20)});
    h.setById({msg(1, 10), msg(2, 20)});
    // The manager is built here and not by the harness, so that the slots below are connected
    // before InitDir() runs.
    CMessageManager manager;
    QStringList seen;
    bool inWindow = false;
    int statusCount = 0;
    connect(&manager, &CMessageManager::signalUpdateStatusChanged, this, [&] {
        seen << QStringLiteral("status");
        // Acting on the first status alone keeps the load row from starting one load after another
        // without end.
        if (++statusCount > 1)
            return;
        if (slot == QLatin1String("load")) {
            manager.LoadMessage();
        } else if (slot == QLatin1String("window")) {
            // The call to ShowUI() further down lasts as long as the window is open, so the timer
            // that closes it has to be set first. Clearing inWindow before the close makes a
            // signal sent during the closing count as outside the window.
            QTimer::singleShot(500, this, [&inWindow] {
                inWindow = false;
                if (QWidget *window = QApplication::activeModalWidget())
                    window->close();
            });
            inWindow = true;
            manager.ShowUI(QPoint(), nullptr);
        }
    });
    connect(&manager, &CMessageManager::signalIsHasUnreadMessage, this, [&](bool allRead) {
        seen << QStringLiteral("unread %1%2").arg(allRead ? "true" : "false", inWindow ? " in window" : "");
    });
    manager.InitDir(h.host().workDir());
    manager.UpdateLanguage(kEnglish);
    manager.UpdateRegisterState(0);
    manager.LoadMessage();
    QVERIFY(mctest::waitUntil([&] { return seen.size() >= expected.size(); }, LoadHarness::kLoadTimeoutMs));
    // The list may have reached its expected length while a surplus signal is still on its way;
    // the extra wait lets it arrive and fail the comparison.
    QTest::qWait(300);
    QCOMPARE(seen, expected);
    QCOMPARE(h.server().requestCount(FakeHost::kMsgPath), listRequests);
}

// A row starts from message 5 with push id 50, changes the members it names and states all six
// converted values, so it also shows that one odd member leaves the others as they are.
void tst_Load::fieldConversions_data()
{
    QTest::addColumn<QJsonObject>("members");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("pushId");
    QTest::addColumn<int>("couponId");
    QTest::addColumn<uint>("pushDate");
    QTest::addColumn<bool>("pop");
    QTest::addColumn<bool>("top");
    const QJsonValue absent(QJsonValue::Undefined);
    // The return type is spelled out because QTestData must be passed on by reference and not
    // copied; this lets a row continue with <<.
    const auto row = [](const char *name, const QJsonObject &members) -> QTestData & {
        return QTest::newRow(name) << members;
    };
    row("as the server sends them", {}) << 5 << 50 << 0 << 1700000000u << false << false;
    // For is_pop the values 2 and -1 are true as well, while is_top below takes 1 for true and 2
    // for false.
    row("is_pop 2", {{"is_pop", "2"}}) << 5 << 50 << 0 << 1700000000u << true << false;
    row("is_pop -1", {{"is_pop", "-1"}}) << 5 << 50 << 0 << 1700000000u << true << false;
    row("is_pop missing", {{"is_pop", absent}}) << 5 << 50 << 0 << 1700000000u << false << false;
    row("is_pop as a number", {{"is_pop", 1}}) << 5 << 50 << 0 << 1700000000u << false << false;
    row("is_pop not a number", {{"is_pop", "yes"}}) << 5 << 50 << 0 << 1700000000u << false << false;
    row("is_top 1", {{"is_top", "1"}}) << 5 << 50 << 0 << 1700000000u << false << true;
    row("is_top 2", {{"is_top", "2"}}) << 5 << 50 << 0 << 1700000000u << false << false;
    row("is_top missing", {{"is_top", absent}}) << 5 << 50 << 0 << 1700000000u << false << false;
    row("is_top as a number", {{"is_top", 1}}) << 5 << 50 << 0 << 1700000000u << false << false;
    row("effective_time -5", {{"effective_time", "-5"}}) << 5 << 50 << 0 << 0u << false << false;
    row("effective_time as a number", {{"effective_time", 1700000000}}) << 5 << 50 << 0 << 0u << false << false;
    // The text is converted to 32 bits unsigned: 4294967296 does not fit and gives 0, while
    // 4294967295 is the largest value that does. The -5 above gives 0 too and does not wrap
    // around.
    row("effective_time at 2^32", {{"effective_time", "4294967296"}}) << 5 << 50 << 0 << 0u << false << false;
    row("effective_time at 2^32-1", {{"effective_time", "4294967295"}}) << 5 << 50 << 0 << 4294967295u << false
                                                                      << false;
    // Spaces around the number are ignored, but one inside spoils the whole text: 7 8 gives 0, not
    // 7.
    row("id with outer spaces", {{"id", " 7 "}}) << 7 << 50 << 0 << 1700000000u << false << false;
    row("id with an inner space", {{"id", "7 8"}}) << 0 << 50 << 0 << 1700000000u << false << false;
    row("id as a number", {{"id", 7}}) << 0 << 50 << 0 << 1700000000u << false << false;
    row("push id as a number", {{"push_message_id", 50}}) << 5 << 0 << 0 << 1700000000u << false << false;
    // In base 10 the x makes the text invalid, so the result is 0 and not 16. A leading sign, as
    // in the next row, is accepted.
    row("id in hex", {{"id", "0x10"}}) << 0 << 50 << 0 << 1700000000u << false << false;
    row("id with a sign", {{"id", "+7"}, {"push_message_id", "-3"}}) << 7 << -3 << 0 << 1700000000u << false
                                                                    << false;
    row("coupon id", {{"coupon_id", "12"}}) << 5 << 50 << 12 << 1700000000u << false << false;
    row("coupon id as a number", {{"coupon_id", 12}}) << 5 << 50 << 0 << 1700000000u << false << false;
}

// Every member is read as text and converted base 10; anything else is 0 or false.
void tst_Load::fieldConversions()
{
    QFETCH(QJsonObject, members);
    QFETCH(int, id);
    QFETCH(int, pushId);
    QFETCH(int, couponId);
    QFETCH(uint, pushDate);
    QFETCH(bool, pop);
    QFETCH(bool, top);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({LoadHarness::message(5, 50, members)});
    h.startManager();
    QVERIFY(h.load());
    QCOMPARE(h.manager().loadState(), 1);
    // One record is there in each row, also where the id converts to 0: a member that cannot be
    // converted does not drop the message.
    QCOMPARE(int(h.manager().messages().size()), 1);
    const STMessageInfo &message = h.manager().messages().front();
    QCOMPARE(message.id, id);
    QCOMPARE(message.push_message_id, pushId);
    QCOMPARE(message.coupon_id, couponId);
    QCOMPARE(message.push_date, pushDate);
    QCOMPARE(message.is_pop, pop);
    QCOMPARE(message.is_top, top);
}

QTEST_MAIN(tst_Load)
#include "tst_load.moc"
