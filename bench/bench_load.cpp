// Figures of one message list load of a heavy user: a reply of 1,000 messages against
// 10,000 stored receipts and 5,000 read ids.
//
//   bench_load [runs]
//
// Prints the whole parse-and-persist step of the worker next to the two floors it
// cannot beat (QJsonDocument parsing the same reply, one QSettings write of the final
// state file), and the longest stall of the GUI thread's event loop during complete
// loads against a loopback server, seen by a 1 ms timer probe.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "FakeHost.h"
#include "LoopbackServer.h"
#include "config/PathConfig.h"
#include "messages/CMessageLoadJob.h"
#include "messages/LoadSnapshot.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager.h"
#include "server/ServerRequest.h"
#include "server/SyncHttpClient.h"

namespace {

constexpr int kListMessages = 1000;
constexpr int kStoredReceipts = 10000;
constexpr int kReadIds = 5000;
constexpr int kFetchedMessages = 1000;
constexpr int kDefaultRuns = 7;
constexpr int kProbeIntervalMs = 1;
constexpr int kLoadTimeoutMs = 120000;
constexpr double kStepTarget = 3.0;
constexpr double kStallTargetMs = 16.0;
constexpr int kFirstStoredId = 100001;
constexpr int kSecondsPerDay = 86400;

const char kLanguage[] = "English";

// The sort writes two lines per comparison whatever the log switch; they go nowhere here.
void discardMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QJsonObject messageObject(int id, int pushId)
{
    return QJsonObject{
        {QStringLiteral("id"), QString::number(id)},
        {QStringLiteral("push_message_id"), QString::number(pushId)},
        {QStringLiteral("coupon_id"), QStringLiteral("0")},
        {QStringLiteral("title"), QStringLiteral("Spring offer number %1").arg(id)},
        {QStringLiteral("content"), QStringLiteral("A text of a typical length for the detail pane of message %1, "
                                                   "with a sentence or two about the offer.")
                                        .arg(id)},
        {QStringLiteral("effective_time"), QString::number(1700000000 + id)},
        {QStringLiteral("thumbnail_url"), QStringLiteral("https://cdn.example.com/thumb/%1.png").arg(id)},
        {QStringLiteral("open_url"), QStringLiteral("https://www.example.com/offer?id=%1").arg(id)},
        {QStringLiteral("image_url"), QStringLiteral("https://cdn.example.com/image/%1.gif").arg(id)},
        {QStringLiteral("is_pop"), QStringLiteral("0")},
    };
}

QByteArray envelope(const QJsonArray &data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 200}, {QStringLiteral("message"), QStringLiteral("ok")},
                                     {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

// Fresh messages 1..1000: none of them among the receipts, so all are recorded.
QByteArray listReply()
{
    QJsonArray data;
    for (int id = 1; id <= kListMessages; ++id)
        data.append(messageObject(id, id * 10));
    return envelope(data);
}

QByteArray fetchReply()
{
    QJsonArray data;
    for (int i = 0; i < kFetchedMessages; ++i)
        data.append(messageObject(kFirstStoredId + i, (kFirstStoredId + i) * 10));
    return envelope(data);
}

// The heavy user's state file: receipts of a day ago, read ids, the previous list.
void writeHeavyState(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    const uint received = uint(QDateTime::currentSecsSinceEpoch() - kSecondsPerDay);
    QList<STReceivedMsgInfo> receipts;
    for (int i = 0; i < kStoredReceipts; ++i)
        receipts.append({kFirstStoredId + i, (kFirstStoredId + i) * 10, received});
    QList<int> readIds;
    for (int i = 0; i < kReadIds; ++i)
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

void benchParseStep(int runs)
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
    std::printf("parse-and-persist step (%d messages, %d receipts, %d read ids; median of %d runs)\n", kListMessages,
                kStoredReceipts, kReadIds, runs);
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

void benchGuiStall()
{
    mctest::LoopbackServer server;
    if (!server.start()) {
        std::printf("GUI stall: the loopback server did not start\n");
        return;
    }
    server.setReply(mctest::FakeHost::kCheckBindPath, mctest::ScriptedReply{200, {}, R"({"code":500})"});
    server.setReply(mctest::FakeHost::kMsgPath, mctest::ScriptedReply{200, {}, listReply()});
    server.setReply(mctest::FakeHost::kMsgByIdPath, mctest::ScriptedReply{200, {}, fetchReply()});
    mctest::FakeHost host;
    host.writeUrlConfig(server.baseUrl());
    host.setGuest(QStringLiteral("bench-guest"));

    CMessageManager manager;
    manager.InitDir(host.workDir());
    // Nothing reads the state file before the first load, so it can follow the work path.
    writeHeavyState(PathConfig::GetVersionConfigPath());
    manager.UpdateLanguage(QLatin1String(kLanguage));
    manager.UpdateRegisterState(0);

    StallProbe probe;
    std::printf("GUI thread during complete loads (1 ms timer probe)\n");
    const char *names[] = {"first load (binding check, list, fetch by id)", "reload"};
    for (const char *name : names) {
        double stallMs = 0;
        double totalMs = 0;
        const bool ok = runLoad(manager, probe, &stallMs, &totalMs);
        std::printf("  %-46s longest stall %6.2f ms of %8.2f ms, %d records%s  (target < %.0f ms) %s\n", name, stallMs,
                    totalMs, int(manager.messages().size()), ok ? "" : " FAILED", kStallTargetMs,
                    stallMs < kStallTargetMs ? "met" : "MISSED");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(discardMessage);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : kDefaultRuns;
    benchParseStep(runs);
    benchGuiStall();
    return 0;
}
