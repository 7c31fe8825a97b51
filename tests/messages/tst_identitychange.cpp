#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QTest>

#include "LoadHarness.h"
#include "WriterGate.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::LoadHarness;
using mctest::WriterGate;
using mctest::sorted;

namespace {

const QString kMsg = QStringLiteral("msg");
const QString kGuestKey = QStringLiteral("id");
const QString kMemberKey = QStringLiteral("id_42");
constexpr int kMember = 42;
// Long enough for any load of the test, short enough that a failing test still ends.
constexpr auto kGateCap = std::chrono::seconds(10);

QJsonArray listOf(const QList<int> &ids)
{
    QJsonArray list;
    for (int id : ids)
        list.append(LoadHarness::message(id, id * 10));
    return list;
}

} // namespace

// The read ids belong to whoever was signed in when they were loaded. A close while the
// load for the next identity runs saves them for the identity they were loaded for, and
// what that save found in the file never reaches the next identity's list.
class tst_IdentityChange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeDuringTheNextIdentitysLoad_data();
    void closeDuringTheNextIdentitysLoad();
    void marksOfThisProcess_data();
    void marksOfThisProcess();
};

void tst_IdentityChange::closeDuringTheNextIdentitysLoad_data()
{
    QTest::addColumn<bool>("signOut");
    QTest::newRow("sign-out") << true;
    QTest::newRow("sign-in") << false;
}

void tst_IdentityChange::closeDuringTheNextIdentitysLoad()
{
    QFETCH(bool, signOut);
    LoadHarness h;
    QVERIFY(h.isReady());
    // The member read 1; the guest read 3.
    h.writeIds(kMsg, kMemberKey, {1});
    h.writeIds(kMsg, kGuestKey, {3});
    h.setList(listOf({1, 2, 3, 4, 5}));
    h.host().setMember(kMember, QStringLiteral("token"));
    CMessageManager &manager = h.startManager(QLatin1String(LoadHarness::kLanguage), signOut ? 1 : 0);
    QVERIFY(h.load());
    const QList<int> firstIds = sorted(CMessageManagerTestAccess::readMsgIds(manager));
    QCOMPARE(firstIds, signOut ? (QList<int>{1, 3}) : QList<int>{3});
    // Meanwhile another process marks 5 read for the first identity, 4 for the second.
    const QString &firstKey = signOut ? kMemberKey : kGuestKey;
    const QString &secondKey = signOut ? kGuestKey : kMemberKey;
    h.writeIds(kMsg, firstKey, signOut ? QList<int>{1, 5} : (QList<int>{3, 5}));
    h.writeIds(kMsg, secondKey, signOut ? QList<int>{3, 4} : (QList<int>{1, 4}));

    // The host changes the identity and reloads, as a second window does.
    manager.UpdateRegisterState(signOut ? 0 : 1);
    const int before = h.statusCount();
    manager.LoadMessage();
    QCOMPARE(manager.loadState(), 0);
    // The close comes while that load runs; its writes wait behind the gate.
    WriterGate gate(kGateCap);
    CMessageManagerTestAccess::queueStateJob(manager, gate.job());
    CMessageManagerTestAccess::saveCloseState(manager);
    QVERIFY(h.waitForStatus(before));
    QCOMPARE(manager.loadState(), 1);
    const QList<int> secondIds = sorted(CMessageManagerTestAccess::readMsgIds(manager));
    gate.open();
    CMessageManagerTestAccess::waitForStateWrites(manager);

    // The second identity's list is what its load read, nothing of the first one's save.
    QCOMPARE(sorted(CMessageManagerTestAccess::readMsgIds(manager)), secondIds);
    QCOMPARE(secondIds, signOut ? (QList<int>{3, 4}) : (QList<int>{1, 3, 4, 5}));
    for (const STMessageInfo &message : manager.messages())
        QCOMPARE(message.is_read, secondIds.contains(message.id));
    // The first identity's ids were saved under its own key, merged with the file's.
    QCOMPARE(sorted(h.readIds(kMsg, firstKey)), signOut ? (QList<int>{1, 3, 5}) : (QList<int>{3, 5}));
    QCOMPARE(sorted(h.readIds(kMsg, secondKey)), signOut ? (QList<int>{3, 4}) : (QList<int>{1, 4}));
}

void tst_IdentityChange::marksOfThisProcess_data()
{
    QTest::addColumn<int>("firstMember"); // -1 for a guest
    QTest::addColumn<int>("secondMember");
    QTest::addColumn<bool>("shownRead");
    QTest::newRow("member, then guest") << kMember << -1 << false;
    QTest::newRow("member, then another member") << kMember << 7 << false;
    // A member's load reads what the guest read too.
    QTest::newRow("guest, then member") << -1 << kMember << true;
}

// A mark made in this process and not yet saved, in a window left open across a change of
// reader: it is saved for the reader who made it, and shown on the next reader's list only
// where that reader's load would read it from the file too.
void tst_IdentityChange::marksOfThisProcess()
{
    QFETCH(int, firstMember);
    QFETCH(int, secondMember);
    QFETCH(bool, shownRead);
    const auto keyOf = [](int member) { return member < 0 ? kGuestKey : QStringLiteral("id_%1").arg(member); };
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList(listOf({1, 2}));
    h.setById(listOf({1, 2}));
    if (firstMember >= 0)
        h.host().setMember(firstMember, QStringLiteral("token"));
    CMessageManager &manager = h.startManager(QLatin1String(LoadHarness::kLanguage), firstMember >= 0 ? 1 : 0);
    QVERIFY(h.load());
    manager.MarkMessageRead(2);

    if (secondMember >= 0)
        h.host().setMember(secondMember, QStringLiteral("token"));
    manager.UpdateRegisterState(secondMember >= 0 ? 1 : 0);
    QVERIFY(h.load());
    QCOMPARE(manager.messages().size(), size_t(2));
    for (const STMessageInfo &message : manager.messages())
        QCOMPARE(message.is_read, shownRead && message.id == 2);
    QCOMPARE(CMessageManagerTestAccess::readMsgIds(manager).contains(2), shownRead);

    h.destroyManager();
    QCOMPARE(h.readIds(kMsg, keyOf(shownRead ? secondMember : firstMember)), QList<int>{2});
    QVERIFY(!h.readIds(kMsg, keyOf(shownRead ? firstMember : secondMember)).contains(2));
}

QTEST_MAIN(tst_IdentityChange)
#include "tst_identitychange.moc"
