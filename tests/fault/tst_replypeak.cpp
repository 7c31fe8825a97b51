// The peak memory an endless reply costs the host, for the two POST requests, with and
// without a stall of the host's GUI thread while the reply streams in.
//
// Whether a reader outruns its cap is a race, so every case runs several times, each in a
// child process of its own (this binary, started again with kRunVariable set), so that
// every run begins with a fresh peak resident size and a heap of its own.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <QApplication>
#include <QProcess>
#include <QTest>

#include "FaultSupport.h"
#include "LoadHarness.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ScriptedReply;

namespace {

enum class Request { BindCheck, FetchById };

const char kRunVariable[] = "MC_REPLYPEAK_RUN";
const char kGrowthLabel[] = "peak growth:";
constexpr qint64 kMiB = mctest::kMiB;
// What a run may grow by at its peak: a cap of 64 KiB and one of 32 MiB, each with room
// for the sockets' and the allocator's constant share.
constexpr qint64 kBindCheckBound = 64 * kMiB;
constexpr qint64 kFetchByIdBound = 96 * kMiB;
// A reader this far past its bound is stopped here rather than left to fill the machine.
constexpr qint64 kRunawayBytes = 1024 * kMiB;
constexpr int kRuns = 4;
constexpr int kStallMs = 2500;
// The server waits this long after the request before it streams, so that a stall begun
// once the request is seen covers the transfer.
constexpr int kAnswerDelayMs = 200;
constexpr int kRunTimeoutMs = 30000;
constexpr int kLoadWaitMs = 20000;
constexpr int kSampleIntervalMs = 2;

/// Samples the resident size from its own thread, which a stalled GUI thread does not stop;
/// ends the process at once when it runs away.
class ResidentSampler
{
public:
    explicit ResidentSampler(qint64 baseline)
        : m_baseline(baseline)
        , m_thread([this] { run(); })
    {
    }
    ~ResidentSampler()
    {
        m_done = true;
        m_thread.join();
    }
    qint64 largestGrowth() const { return m_largest; }

private:
    void run()
    {
        while (!m_done) {
            const qint64 growth = mctest::residentBytes() - m_baseline;
            if (growth > m_largest)
                m_largest = growth;
            if (growth > kRunawayBytes) {
                std::printf("%s %lld\nran away\n", kGrowthLabel, static_cast<long long>(growth));
                std::fflush(stdout);
                std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kSampleIntervalMs));
        }
    }

    const qint64 m_baseline;
    std::atomic<qint64> m_largest{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

ScriptedReply endlessReply()
{
    // As fast as the connection takes it: the way a hostile server sends.
    ScriptedReply reply = ScriptedReply::endlessChunks(QByteArray(64 * 1024, 'x'), "application/json");
    reply.delayMs = kAnswerDelayMs;
    return reply;
}

// One run in this process; prints its peak growth and returns the exit code.
int runOnce(Request request, int stallMs)
{
    LoadHarness h;
    if (!h.isReady())
        return 2;
    const QByteArray path = request == Request::BindCheck ? FakeHost::kCheckBindPath : FakeHost::kMsgByIdPath;
    h.server().setReply(path, endlessReply());
    h.setList({LoadHarness::message(2, 20)});
    if (request == Request::FetchById) {
        h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage),
                        {QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1))});
    }
    CMessageManager &manager = h.startManager();

    mctest::releaseFreedMemory();
    const qint64 baseline = mctest::residentBytes();
    const bool peakReset = mctest::resetPeakResident();
    ResidentSampler sampler(baseline);
    const int before = h.statusCount();
    manager.LoadMessage();
    if (stallMs > 0) {
        if (!mctest::waitUntil([&] { return h.server().requestCount(path) > 0; }, kLoadWaitMs))
            return 2;
        // The host's GUI thread busy with work of its own while the reply streams.
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    }
    const bool ended = h.waitForStatus(before, kLoadWaitMs);
    const qint64 peakGrowth = peakReset ? mctest::peakResidentBytes() - baseline : 0;
    const qint64 growth = std::max(peakGrowth, sampler.largestGrowth());
    std::printf("%s %lld\n", kGrowthLabel, static_cast<long long>(growth));
    std::fflush(stdout);
    // The endless reply counts as no answer; the load goes on with what it has.
    const bool loaded = ended && manager.loadState() == 1
        && (request == Request::FetchById || CMessageManagerTestAccess::bindMemberId(manager) == -1)
        && mctest::sortedIds(manager.messages()) == QList<int>{2};
    return loaded && h.server().requestCount(path) == 1 ? 0 : 1;
}

int runFromEnvironment()
{
    const QList<QByteArray> parts = qgetenv(kRunVariable).split(',');
    const Request request = parts.value(0) == "bind" ? Request::BindCheck : Request::FetchById;
    return runOnce(request, parts.value(1).toInt());
}

} // namespace

Q_DECLARE_METATYPE(Request)

class tst_ReplyPeak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endlessReply_data();
    void endlessReply();
};

void tst_ReplyPeak::endlessReply_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<qint64>("bound");
    QTest::newRow("binding check") << Request::BindCheck << 0 << kBindCheckBound;
    QTest::newRow("binding check, GUI stall") << Request::BindCheck << kStallMs << kBindCheckBound;
    QTest::newRow("fetch by id") << Request::FetchById << 0 << kFetchByIdBound;
    QTest::newRow("fetch by id, GUI stall") << Request::FetchById << kStallMs << kFetchByIdBound;
}

// An endless reply costs the host no more than the request's cap and a small constant
// at its peak, in every run, however the reading thread and the server's pace race.
void tst_ReplyPeak::endlessReply()
{
    if (mctest::underSanitizer())
        QSKIP("a sanitizer's allocator keeps freed memory resident");
    QFETCH(Request, request);
    QFETCH(int, stallMs);
    QFETCH(qint64, bound);
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kRunVariable),
                           QStringLiteral("%1,%2").arg(request == Request::BindCheck ? "bind" : "byid").arg(stallMs));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(kRunTimeoutMs));
        const QByteArray output = child.readAllStandardOutput();
        const int at = output.indexOf(kGrowthLabel);
        QVERIFY2(at >= 0, output.constData());
        const qint64 growth = output.mid(at + int(qstrlen(kGrowthLabel))).trimmed().split('\n').value(0).toLongLong();
        qInfo("run %d: peak growth %lld MiB, exit %d", run + 1, growth / kMiB, child.exitCode());
        QVERIFY2(growth < bound, qPrintable(QStringLiteral("run %1 grew by %2 MiB").arg(run + 1).arg(growth / kMiB)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kRunVariable))
        return runFromEnvironment();
    tst_ReplyPeak test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replypeak.moc"
