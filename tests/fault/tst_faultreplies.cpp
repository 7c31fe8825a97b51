#include <QDeadlineTimer>
#include <QTest>

#include "FaultSupport.h"
#include "LoadHarness.h"
#include "ResetServer.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::Endpoint;
using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ResetServer;
using mctest::ScriptedReply;
using mctest::sorted;
using mctest::sortedIds;

namespace {

enum class Fault { ResetMidBody, ResetAtOnce, EmptyOk, Huge, CutMidBody };

const QString kGuestGroup = QStringLiteral("receivedMsg_noMember");
// Above the list client's cap of 32 MiB.
constexpr int kHugeBytes = 50 * 1024 * 1024;
// What may stay resident after a load that was sent 50 MiB: far less than the reply.
constexpr qint64 kResidentAfterHugeBound = 16 * mctest::kMiB;
// What the client may hold at its peak: the list client's cap and its buffers, not the reply.
constexpr qint64 kPeakAboveBodyBound = 48 * mctest::kMiB;
// A server thread may still be writing its copy of the body to the closed connection
// when the load ends; it lets go of it within this time.
constexpr int kServerReleaseMs = 5000;
constexpr int kNoMember = -1;

QByteArray pathOf(Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::CheckBind:
        return FakeHost::kCheckBindPath;
    case Endpoint::List:
        return FakeHost::kMsgPath;
    case Endpoint::ById:
        return FakeHost::kMsgByIdPath;
    case Endpoint::Update:
        return FakeHost::kUpdatePath;
    }
    return {};
}

QByteArray hugeBody()
{
    QByteArray body = LoadHarness::envelope({LoadHarness::message(9, 90)});
    body.insert(body.size() - 1, QByteArray(",\"pad\":\"") + QByteArray(kHugeBytes, 'x') + "\"");
    return body;
}

bool isReset(Fault fault)
{
    return fault == Fault::ResetMidBody || fault == Fault::ResetAtOnce;
}

/**
 * A load harness whose one faulty endpoint is served by a reset server when the fault
 * is a reset. Until arm() the reset server answers that endpoint in full and in order.
 */
class FaultScene
{
public:
    FaultScene(Endpoint endpoint, Fault fault, const QByteArray &goodReply)
        : m_endpoint(endpoint)
        , m_fault(fault)
        , m_goodReply(goodReply)
    {
        m_ready = harness.isReady();
        if (isReset(fault)) {
            m_resets.setReply(ResetServer::fullReply(goodReply), false);
            m_ready = m_ready && m_resets.start()
                && mctest::writeUrlConfigWith(harness.host(), harness.server().baseUrl(), endpoint, m_resets.baseUrl());
        }
        harness.server().setReply(pathOf(endpoint), ScriptedReply{200, {}, goodReply});
    }

    bool isReady() const { return m_ready; }

private:
    void arm()
    {
        switch (m_fault) {
        case Fault::ResetMidBody:
            m_resets.setReply(ResetServer::halfReply(m_goodReply), true);
            break;
        case Fault::ResetAtOnce:
            m_resets.setReply(QByteArray(), true);
            break;
        case Fault::EmptyOk:
            harness.server().setReply(pathOf(m_endpoint), ScriptedReply{200, {}, QByteArray()});
            break;
        case Fault::Huge:
            harness.server().setReply(pathOf(m_endpoint), ScriptedReply{200, {}, hugeBody()});
            break;
        case Fault::CutMidBody: {
            ScriptedReply cut{200, {}, m_goodReply};
            cut.closeMidBody = true;
            harness.server().setReply(pathOf(m_endpoint), cut);
            break;
        }
        }
    }

public:
    /// Requests that reached the faulty endpoint.
    int faultyRequests()
    {
        return isReset(m_fault) ? m_resets.requestCount() : harness.server().requestCount(pathOf(m_endpoint));
    }

    /// Arms the fault and loads; for the 50 MiB reply, checks that the client never held
    /// the whole reply and that nothing of it stays resident afterwards.
    bool armAndLoad()
    {
        if (m_fault != Fault::Huge) {
            arm();
            return harness.load();
        }
        mctest::releaseFreedMemory();
        const qint64 before = mctest::residentBytes();
        arm();
        const qint64 withBody = mctest::residentBytes();
        const bool peakReset = mctest::resetPeakResident();
        if (!harness.load())
            return false;
        const qint64 peak = mctest::peakResidentBytes();
        // The scripted body is the server's; drop it to see what the load kept.
        harness.server().setReply(pathOf(m_endpoint), ScriptedReply{200, {}, m_goodReply});
        const qint64 after = settledResident(before);
        qInfo("50 MiB reply: resident %lld MiB before, %lld MiB with the scripted body, peak %lld MiB, %lld MiB after",
              before / mctest::kMiB, withBody / mctest::kMiB, peak / mctest::kMiB, after / mctest::kMiB);
        if (mctest::underSanitizer()) {
            qInfo("resident size not bounded: the sanitizer's allocator keeps freed memory");
            return true;
        }
        if (peakReset && peak - withBody >= kPeakAboveBodyBound) {
            qWarning("the client held %lld MiB of the reply", (peak - withBody) / mctest::kMiB);
            return false;
        }
        return after - before < kResidentAfterHugeBound;
    }

    LoadHarness harness;

private:
    static qint64 settledResident(qint64 before)
    {
        qint64 resident = 0;
        QDeadlineTimer deadline(kServerReleaseMs);
        do {
            mctest::releaseFreedMemory();
            resident = mctest::residentBytes();
            if (resident - before < kResidentAfterHugeBound)
                break;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return resident;
    }

    Endpoint m_endpoint;
    Fault m_fault;
    QByteArray m_goodReply;
    ResetServer m_resets;
    bool m_ready = false;
};

void addFaultRows(bool withCut)
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("connection reset mid-body") << Fault::ResetMidBody;
    QTest::newRow("connection reset before any reply") << Fault::ResetAtOnce;
    QTest::newRow("200 with an empty body") << Fault::EmptyOk;
    QTest::newRow("50 MiB") << Fault::Huge;
    if (withCut)
        QTest::newRow("closed mid-body") << Fault::CutMidBody;
}

// Fixed once, as a day ago shifts while the test runs.
const QString &earlierReceipt()
{
    static const QString receipt = QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1));
    return receipt;
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class tst_FaultReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listFault_data();
    void listFault();
    void fetchFault_data();
    void fetchFault();
    void bindFault_data();
    void bindFault();
};

void tst_FaultReplies::listFault_data()
{
    addFaultRows(false);
}

// A list reply that breaks fails the load and costs nothing: the list of the load
// before stays, and so does every byte of the state file.
void tst_FaultReplies::listFault()
{
    QFETCH(Fault, fault);
    FaultScene scene(Endpoint::List, fault, LoadHarness::envelope({LoadHarness::message(2, 20)}));
    QVERIFY(scene.isReady());
    LoadHarness &h = scene.harness;
    h.writeReceived(kGuestGroup, QLatin1String(LoadHarness::kLanguage), {earlierReceipt()});
    h.setById({LoadHarness::message(1, 10), LoadHarness::message(2, 20)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2}));
    const std::vector<STMessageInfo> shownBefore = manager.messages();
    const QByteArray stateBefore = h.stateBytes();
    const int requestsBefore = scene.faultyRequests();

    QVERIFY(scene.armAndLoad());
    QVERIFY(scene.faultyRequests() > requestsBefore);
    QCOMPARE(manager.loadState(), 2);
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2}));
    for (size_t i = 0; i < shownBefore.size(); ++i)
        QCOMPARE(manager.messages().at(i).from_date, shownBefore.at(i).from_date);
    QCOMPARE(h.stateBytes(), stateBefore);
}

void tst_FaultReplies::fetchFault_data()
{
    addFaultRows(false);
}

// A fetch by id that breaks leaves out only the earlier messages: the fresh one is
// shown and recorded beside every earlier receipt, and the newness baseline keeps the
// messages it left out.
void tst_FaultReplies::fetchFault()
{
    QFETCH(Fault, fault);
    const QByteArray good = LoadHarness::envelope({LoadHarness::message(1, 10), LoadHarness::message(2, 20)});
    FaultScene scene(Endpoint::ById, fault, good);
    QVERIFY(scene.isReady());
    LoadHarness &h = scene.harness;
    h.writeReceived(kGuestGroup, QLatin1String(LoadHarness::kLanguage), {earlierReceipt()});
    h.setList({LoadHarness::message(2, 20)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2}));
    const QStringList receivedBefore = h.readReceived(kGuestGroup);
    QCOMPARE(receivedBefore.size(), 2);
    const int requestsBefore = scene.faultyRequests();

    h.setList({LoadHarness::message(3, 30)});
    QVERIFY(scene.armAndLoad());
    QVERIFY(scene.faultyRequests() > requestsBefore);
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(sortedIds(manager.messages()), QList<int>{3});
    const QStringList received = h.readReceived(kGuestGroup);
    QCOMPARE(received.size(), 3);
    QCOMPARE(received.mid(0, 2), receivedBefore);
    QVERIFY(received.last().startsWith(QLatin1String("3_")));
    QCOMPARE(sorted(h.readIds(QStringLiteral("lastOpen"), QStringLiteral("id"))), (QList<int>{1, 2, 3}));
}

void tst_FaultReplies::bindFault_data()
{
    addFaultRows(true);
}

// A binding answer that breaks reads as "no member bound": the load goes on as the guest's.
void tst_FaultReplies::bindFault()
{
    QFETCH(Fault, fault);
    const QByteArray bound = LoadHarness::bindEnvelope(LoadHarness::encipheredAnswer(R"({"is_bind_member":1,"member_id":77})"));
    FaultScene scene(Endpoint::CheckBind, fault, bound);
    QVERIFY(scene.isReady());
    LoadHarness &h = scene.harness;
    h.writeReceived(kGuestGroup, QLatin1String(LoadHarness::kLanguage), {earlierReceipt()});
    h.setList({LoadHarness::message(3, 30)});
    h.setById({LoadHarness::message(1, 10)});

    CMessageManager &manager = h.startManager();
    QVERIFY(scene.armAndLoad());
    QVERIFY(scene.faultyRequests() >= 1);
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), kNoMember);
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 3}));
    const QStringList received = h.readReceived(kGuestGroup);
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.first(), earlierReceipt());
    QVERIFY(h.readReceived(QStringLiteral("receivedMsg_77")).isEmpty());
}

QTEST_MAIN(tst_FaultReplies)
#include "tst_faultreplies.moc"
