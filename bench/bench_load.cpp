// Figures of one message list load of a heavy user: a reply of 1,000 messages against
// 10,000 stored receipts and 5,000 read ids.
//
//   bench_load [runs]
//
// Prints the whole parse-and-persist step of the worker next to the two floors it
// cannot beat (QJsonDocument parsing the same reply, one QSettings write of the final
// state file), once with the log going nowhere and once through Qt's default handler
// into a file; the longest stall of the GUI thread's event loop during complete loads
// against a loopback server, seen by a 1 ms timer probe, at 1,000 and 10,000 messages
// with 10,000 receipts and 10,000 read ids; and the cost of closing the window with
// 100,000 stored read ids, on the GUI thread and until the close's writes are on disk,
// next to one QSettings read and write of that list.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"
#include "FakeHost.h"
#include "ListReply.h"
#include "LoopbackServer.h"
#include "config/PathConfig.h"
#include "messages/CMessageLoadJob.h"
#include "messages/CStateStore.h"
#include "messages/LoadSnapshot.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"
#include "server/ServerRequest.h"
#include "server/SyncHttpClient.h"

namespace {

using bench::median;

constexpr int kListMessages = 1000;
constexpr int kStoredReceipts = 10000;
constexpr int kReadIds = 5000;
constexpr int kStallReadIds = 10000;
constexpr int kCloseReadIds = 100000;
constexpr int kFetchedMessages = 1000;
constexpr double kLoadStallTargetMs = 8.0;
constexpr int kIdleProbeMs = 300;
constexpr int kReloads = 5;
constexpr double kCloseTargetMs = 16.0;
constexpr int kDefaultRuns = 7;
constexpr int kProbeIntervalMs = 1;
constexpr int kLoadTimeoutMs = 120000;
constexpr double kStepTarget = 3.0;
constexpr double kStallTargetMs = 16.0;
constexpr int kFirstStoredId = 100001;
constexpr int kSecondsPerDay = 86400;

const char kLanguage[] = "English";

// The sort writes two lines per comparison whatever the log switch; they go nowhere here.
double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

mctest::ListReply::Message messageRecord(int id, int pushId)
{
    mctest::ListReply::Message message;
    message.id = id;
    message.push = pushId;
    message.title = QStringLiteral("Spring offer number %1").arg(id);
    message.content = QStringLiteral("A text of a typical length for the detail pane of message %1, "
                                     "with a sentence or two about the offer.")
                          .arg(id);
    message.effective = uint(1700000000 + id);
    message.thumbnail = QStringLiteral("https://cdn.example.com/thumb/%1.png").arg(id);
    message.openUrl = QStringLiteral("https://www.example.com/offer?id=%1").arg(id);
    message.image = QStringLiteral("https://cdn.example.com/image/%1.gif").arg(id);
    return message;
}

mctest::ListReply listMessages(int count)
{
    mctest::ListReply reply;
    for (int id = 1; id <= count; ++id)
        reply.add(messageRecord(id, id * 10));
    return reply;
}

// Fresh messages 1..count: none of them among the receipts, so all are recorded.
QByteArray listReply(int count = kListMessages)
{
    return listMessages(count).bytes();
}

// The stored receipts the server still has, and, for a reload, the list's own messages.
QByteArray fetchReply(int listCount = 0)
{
    mctest::ListReply reply = listMessages(listCount);
    for (int i = 0; i < kFetchedMessages; ++i)
        reply.add(messageRecord(kFirstStoredId + i, (kFirstStoredId + i) * 10));
    return reply.bytes();
}

// The heavy user's state file: receipts of a day ago, read ids, the previous list.
void writeHeavyState(const QString &path, int readIdCount = kReadIds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    const uint received = uint(QDateTime::currentSecsSinceEpoch() - kSecondsPerDay);
    QList<STReceivedMsgInfo> receipts;
    for (int i = 0; i < kStoredReceipts; ++i)
        receipts.append({kFirstStoredId + i, (kFirstStoredId + i) * 10, received});
    QList<int> readIds;
    for (int i = 0; i < readIdCount; ++i)
        readIds.append(i % 2 ? kFirstStoredId + i : i / 2 + 1);
    QList<int> previousList;
    for (int id = kListMessages / 2; id < kListMessages / 2 + kListMessages; ++id)
        previousList.append(id);

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(StateFile::kGroupGuestReceived);
    settings.setValue(QLatin1String(kLanguage), StateFile::FormatReceivedList(receipts));
    settings.endGroup();
    settings.beginGroup(StateFile::kGroupMsg);
    settings.setValue(StateFile::kKeyId, StateFile::IntListValue(readIds));
    settings.endGroup();
    settings.beginGroup(StateFile::kGroupLastOpen);
    settings.setValue(StateFile::kKeyId, StateFile::IntListValue(previousList));
    settings.setValue(StateFile::kKeyDate, uint(QDateTime::currentSecsSinceEpoch()));
    settings.endGroup();
}

LoadSnapshot snapshotFor(const QString &statePath)
{
    LoadSnapshot snapshot;
    snapshot.language = QLatin1String(kLanguage);
    snapshot.registerState = 0;
    snapshot.guestUuid = QStringLiteral("bench-guest");
    snapshot.stateFilePath = statePath;
    snapshot.stateStore = std::make_shared<CStateStore>();
    // No fetch-by-id URL: the request fails at once, so the step holds no network wait.
    QSettings settings(statePath, QSettings::IniFormat);
    StateFile::LoadReceivedMsgInfo(snapshot.guestReceived, settings, StateFile::kGroupGuestReceived,
                                   snapshot.language);
    return snapshot;
}

struct StepFigures
{
    double wholeMs = 0;
    double jsonMs = 0;
    double settingsMs = 0;
    int messages = 0;
};

StepFigures measureStepOnce(const QString &dir, int run, const QByteArray &reply)
{
    const QString statePath = QStringLiteral("%1/run%2.ini").arg(dir).arg(run);
    const QString floorPath = QStringLiteral("%1/floor%2.ini").arg(dir).arg(run);
    QFile::copy(dir + QLatin1String("/base.ini"), statePath);
    const LoadSnapshot snapshot = snapshotFor(statePath);
    StepFigures figures;

    SyncHttpClient http;
    QElapsedTimer timer;
    timer.start();
    const ServerRequest::Envelope parsed = ServerRequest::JudgeReply(QNetworkReply::NoError, reply);
    CMessageLoadJob job(snapshot, &http);
    job.ParseMessageItem(parsed.root);
    const LoadResult result = job.TakeResult();
    figures.wholeMs = msSince(timer);
    figures.messages = int(result.messages.size());

    timer.restart();
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    figures.jsonMs = msSince(timer);
    Q_UNUSED(document);

    // The final file's values, written once into a fresh file.
    QVariantMap values;
    {
        const QSettings final(statePath, QSettings::IniFormat);
        for (const QString &key : final.allKeys())
            values.insert(key, final.value(key));
    }
    timer.restart();
    {
        QSettings settings(floorPath, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
    }
    figures.settingsMs = msSince(timer);
    return figures;
}

// Qt's default handler, writing to stderr, with stderr sent into a file for the
// lifetime of this object.
class DefaultHandlerToFile
{
public:
    explicit DefaultHandlerToFile(const QString &path)
    {
        std::fflush(stderr);
        m_savedStderr = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        m_previous = qInstallMessageHandler(nullptr);
    }
    ~DefaultHandlerToFile()
    {
        qInstallMessageHandler(m_previous);
        std::fflush(stderr);
        ::dup2(m_savedStderr, STDERR_FILENO);
        ::close(m_savedStderr);
    }

private:
    int m_savedStderr = -1;
    QtMessageHandler m_previous = nullptr;
};

void benchParseStep(int runs, const char *handlerName)
{
    QTemporaryDir dir;
    writeHeavyState(dir.filePath(QStringLiteral("base.ini")));
    const QByteArray reply = listReply();
    measureStepOnce(dir.path(), -1, reply);

    std::vector<double> whole, json, settings;
    int messages = 0;
    for (int run = 0; run < runs; ++run) {
        const StepFigures figures = measureStepOnce(dir.path(), run, reply);
        whole.push_back(figures.wholeMs);
        json.push_back(figures.jsonMs);
        settings.push_back(figures.settingsMs);
        messages = figures.messages;
    }
    const double floors = median(json) + median(settings);
    const double ratio = median(whole) / floors;
    std::printf("parse-and-persist step (%d messages, %d receipts, %d read ids; median of %d runs; log %s)\n",
                kListMessages, kStoredReceipts, kReadIds, runs, handlerName);
    std::printf("  whole step:              %8.2f ms  (min %.2f, %d records)\n", median(whole),
                *std::min_element(whole.cbegin(), whole.cend()), messages);
    std::printf("  floor, QJsonDocument:    %8.2f ms  (%d bytes)\n", median(json), int(reply.size()));
    std::printf("  floor, QSettings write:  %8.2f ms  (%lld bytes)\n", median(settings),
                QFileInfo(dir.filePath(QStringLiteral("floor0.ini"))).size());
    std::printf("  whole / floors:          %8.2f     (target <= %.1f) %s\n", ratio, kStepTarget,
                ratio <= kStepTarget ? "met" : "MISSED");
}

// Records the longest gap between ticks of a 1 ms timer on the GUI thread.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, msSince(m_sinceTick));
            m_sinceTick.restart();
        });
    }
    void start()
    {
        m_longestMs = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max(m_longestMs, msSince(m_sinceTick));
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
};

bool runLoad(CMessageManager &manager, StallProbe &probe, double *stallMs, double *totalMs)
{
    QEventLoop loop;
    bool done = false;
    const QMetaObject::Connection connection =
        QObject::connect(&manager, &CMessageManager::signalIsHasUnreadMessage, &loop, [&] {
            done = true;
            loop.quit();
        });
    QTimer::singleShot(kLoadTimeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    probe.start();
    manager.LoadMessage();
    if (!done)
        loop.exec();
    *stallMs = probe.stop();
    *totalMs = msSince(timer);
    QObject::disconnect(connection);
    return done && manager.loadState() == 1;
}

// A host, its loopback server and a manager on a heavy user's state file.
struct BenchHost
{
    mctest::LoopbackServer server;
    mctest::FakeHost host;
    CMessageManager manager;
    bool ready = false;

    BenchHost(int listCount, int readIdCount)
    {
        if (!server.start())
            return;
        server.setReply(mctest::FakeHost::kCheckBindPath, mctest::ScriptedReply{200, {}, R"({"code":500})"});
        server.setReply(mctest::FakeHost::kMsgPath, mctest::ScriptedReply{200, {}, listReply(listCount)});
        server.setReply(mctest::FakeHost::kMsgByIdPath, mctest::ScriptedReply{200, {}, fetchReply(listCount)});
        host.writeUrlConfig(server.baseUrl());
        host.setGuest(QStringLiteral("bench-guest"));
        manager.InitDir(host.workDir());
        // Nothing reads the state file before the first load, so it can follow the work path.
        writeHeavyState(PathConfig::GetVersionConfigPath(), readIdCount);
        manager.UpdateLanguage(QLatin1String(kLanguage));
        manager.UpdateRegisterState(0);
        ready = true;
    }
};

void benchGuiStall(int listCount)
{
    BenchHost bench(listCount, kStallReadIds);
    if (!bench.ready) {
        std::printf("GUI stall: the loopback server did not start\n");
        return;
    }
    CMessageManager &manager = bench.manager;

    StallProbe probe;
    std::printf("GUI thread during complete loads, %d messages, %d receipts, %d read ids (1 ms timer probe)\n",
                listCount, kStoredReceipts, kStallReadIds);
    // The probe's own floor: the longest gap it sees while nothing runs.
    probe.start();
    QEventLoop idle;
    QTimer::singleShot(kIdleProbeMs, &idle, &QEventLoop::quit);
    idle.exec();
    std::printf("  %-46s longest stall %6.2f ms\n", "idle event loop (floor)", probe.stop());
    double stallMs = 0;
    double totalMs = 0;
    bool ok = runLoad(manager, probe, &stallMs, &totalMs);
    std::printf("  %-46s longest stall %6.2f ms of %8.2f ms, %d records%s  (target < %.0f ms) %s\n",
                "first load (binding check, list, fetch by id)", stallMs, totalMs, int(manager.messages().size()),
                ok ? "" : " FAILED", kLoadStallTargetMs, stallMs < kLoadStallTargetMs ? "met" : "MISSED");
    std::vector<double> stalls;
    for (int run = 0; run < kReloads; ++run) {
        ok = runLoad(manager, probe, &stallMs, &totalMs) && ok;
        stalls.push_back(stallMs);
    }
    const double worst = *std::max_element(stalls.cbegin(), stalls.cend());
    std::printf("  %-46s longest stall %6.2f ms median, %6.2f ms worst, %d records%s  (target < %.0f ms) %s\n",
                "reloads (5)", median(stalls), worst, int(manager.messages().size()), ok ? "" : " FAILED",
                kLoadStallTargetMs, median(stalls) < kLoadStallTargetMs ? "met" : "MISSED");
}

// Closing the window: the close time and the read ids merged with 100,000 stored ones,
// queued by the GUI thread and written by the state writer.
void benchClose(int runs)
{
    BenchHost bench(kListMessages, kCloseReadIds);
    if (!bench.ready) {
        std::printf("close: the loopback server did not start\n");
        return;
    }
    CMessageManager &manager = bench.manager;
    const QString statePath = PathConfig::GetVersionConfigPath();
    StallProbe probe;
    double stallMs = 0;
    double totalMs = 0;
    if (!runLoad(manager, probe, &stallMs, &totalMs)) {
        std::printf("close: the load failed\n");
        return;
    }

    std::vector<double> close, onDisk, floor;
    for (int run = 0; run < runs; ++run) {
        // One more message read in the window each time, as a user does.
        manager.MarkMessageRead(manager.messages().at(size_t(run) % manager.messages().size()).id);
        QElapsedTimer timer;
        timer.start();
        CMessageManagerTestAccess::saveCloseState(manager);
        close.push_back(msSince(timer));
        CMessageManagerTestAccess::waitForStateWrites(manager);
        onDisk.push_back(msSince(timer));
    }
    // On a copy, so that the closes above found the file as they left it.
    const QString floorPath = statePath + QLatin1String(".floor");
    QFile::copy(statePath, floorPath);
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        {
            QSettings settings(floorPath, QSettings::IniFormat);
            settings.beginGroup(StateFile::kGroupMsg);
            QList<int> ids = StateFile::ReadIntList(settings, StateFile::kKeyId);
            ids.append(-run - 1);
            settings.setValue(StateFile::kKeyId, StateFile::IntListValue(ids));
            settings.endGroup();
            settings.sync();
        }
        floor.push_back(msSince(timer));
    }
    std::printf("closing the window with %d stored read ids (median of %d runs)\n", kCloseReadIds, runs);
    std::printf("  GUI thread, close time and read ids queued: %8.2f ms  (target < %.0f ms) %s\n", median(close),
                kCloseTargetMs, median(close) < kCloseTargetMs ? "met" : "MISSED");
    std::printf("  until both writes are on disk:              %8.2f ms\n", median(onDisk));
    std::printf("  floor, QSettings read and write of the list: %7.2f ms\n", median(floor));
    std::printf("  GUI thread / floor:       %8.2f\n", median(close) / median(floor));
    std::printf("  on disk / floor:          %8.2f\n", median(onDisk) / median(floor));
}

} // namespace

int main(int argc, char *argv[])
{
    bench::prepareProcess();
    QApplication app(argc, argv);
    bench::discardMessages();
    const int runs = bench::runsFrom(argc, argv, kDefaultRuns);
    benchParseStep(runs, "discarded");
    {
        QTemporaryDir logDir;
        const DefaultHandlerToFile toFile(logDir.filePath(QStringLiteral("log.txt")));
        benchParseStep(runs, "through Qt's default handler into a file");
    }
    benchGuiStall(1000);
    benchGuiStall(10000);
    benchClose(runs);
    return 0;
}
