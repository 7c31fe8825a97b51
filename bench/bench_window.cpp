// Figures of the message center window at list lengths of a light and of a very heavy user.
//
//   bench_window [runs] [N ...]
//
// Each run loads N messages from a loopback server through the real load pipeline, opens
// the window with ShowUI as a host does, waits until every row is built, closes the window
// and waits until it is destroyed. A 1 ms timer on the GUI thread records the longest
// stall of each phase. The floor is the same number of plain QPushButtons in a QScrollArea,
// built and shown in the same process.

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "BenchSupport.h"
#include "FakeHost.h"
#include "LoopbackServer.h"
#include "plugin/CMessageManager.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMessageItem.h"

namespace {

using bench::median;

constexpr int kDefaultRuns = 3;
constexpr int kProbeIntervalMs = 1;
constexpr int kLoadTimeoutMs = 300000;
constexpr int kIdleOpenMs = 300;
constexpr int kAfterCloseMs = 300;
constexpr int kDistinctIcons = 20;
// The window shows at most this many rows, with one warning.
constexpr int kShownRowsCap = 10000;
constexpr int kFloorRows = 200;
constexpr double kFloorTarget = 2.0;
constexpr double kFirstPaintTarget = 2.0;
constexpr double kStallTargetMs = 16.0;
constexpr double kSliceTargetMs = 8.0;
const int kScaleRows[] = {10, 100, 1000, 10000};

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

/// Heap in use: unlike the resident size, it falls again when a run frees what it took.
double heapInUseMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

/// The longest gap between ticks of a 1 ms timer since the last lap.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_sinceTick.start();
        m_timer.start();
    }
    double lap()
    {
        tick();
        return std::exchange(m_longestMs, 0.0);
    }

private:
    void tick()
    {
        m_longestMs = std::max(m_longestMs, msSince(m_sinceTick));
        m_sinceTick.restart();
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
};

/// The application, timing each event it delivers from an event loop: the longest since the last lap.
class EventClockApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        // An event that runs a nested loop counts whole; the events of that loop do not.
        m_longestMs = std::max(m_longestMs, msSince(clock));
        return result;
    }
    double lap() { return std::exchange(m_longestMs, 0.0); }

private:
    int m_depth = 0;
    double m_longestMs = 0;
};

EventClockApplication *eventClock()
{
    return static_cast<EventClockApplication *>(QCoreApplication::instance());
}

/// Notes the time of the first paint of a widget of the watched kind.
class FirstPaintWatch : public QObject
{
public:
    explicit FirstPaintWatch(const QMetaObject *kind)
        : m_kind(kind)
    {
        qApp->installEventFilter(this);
    }
    ~FirstPaintWatch() override { qApp->removeEventFilter(this); }
    void start()
    {
        m_clock.start();
        m_firstPaintMs = -1;
    }
    double firstPaintMs() const { return m_firstPaintMs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_firstPaintMs < 0 && event->type() == QEvent::Paint && m_kind->cast(watched))
            m_firstPaintMs = msSince(m_clock);
        return false;
    }

private:
    const QMetaObject *m_kind;
    QElapsedTimer m_clock;
    double m_firstPaintMs = -1;
};

/// Runs an event loop, as a host does (deferred deletions included), until done() or the time-out.
template<typename Done>
bool spinUntil(Done done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(1);
    if (!done())
        loop.exec();
    return done();
}

void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    spinUntil([&timer, ms] { return timer.elapsed() >= ms; }, ms + 1000);
}

/// BENCH_WINDOW_ICONS=0 leaves the rows without icons, to tell the rows' cost from the icons'.
bool withIcons()
{
    return qEnvironmentVariable("BENCH_WINDOW_ICONS") != QLatin1String("0");
}

QByteArray listReply(const QString &baseUrl, int count)
{
    QJsonArray data;
    for (int id = 1; id <= count; ++id) {
        data.append(QJsonObject{
            {QStringLiteral("id"), QString::number(id)},
            {QStringLiteral("push_message_id"), QString::number(id * 10)},
            {QStringLiteral("coupon_id"), QStringLiteral("0")},
            {QStringLiteral("title"), QStringLiteral("Spring offer number %1, for the whole family").arg(id)},
            {QStringLiteral("content"), QStringLiteral("A text of a typical length for message %1.").arg(id)},
            {QStringLiteral("effective_time"), QString::number(1700000000 + id)},
            {QStringLiteral("thumbnail_url"),
             withIcons() ? QStringLiteral("%1/icon/%2.png").arg(baseUrl).arg(id % kDistinctIcons) : QString()},
            {QStringLiteral("open_url"), QStringLiteral("https://www.example.com/offer?id=%1").arg(id)},
            {QStringLiteral("image_url"), QString()},
            {QStringLiteral("is_pop"), QStringLiteral("0")},
            {QStringLiteral("is_top"), id % 97 == 0 ? QStringLiteral("1") : QStringLiteral("0")},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 200}, {QStringLiteral("message"), QStringLiteral("ok")},
                                     {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

QByteArray iconBytes()
{
    QImage image(80, 80, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct WindowFigures
{
    bool ok = false;
    int rows = 0;
    double loadMs = 0;
    double loadStallMs = 0;
    double firstPaintMs = 0;
    double paintStallMs = 0;
    double buildAllMs = 0;
    double buildStallMs = 0;
    double buildEventMs = 0;
    double openStallMs = 0;
    double closeMs = 0;
    double closeStallMs = 0;
    double memoryMiB = 0;
    double reopenStallMs = 0;
};

int builtRows(const CAdvPushDialog *dialog)
{
    return dialog ? dialog->buttonGroup().buttons().size() : 0;
}

CAdvPushDialog *openWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *dialog = qobject_cast<CAdvPushDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

/**
 * A second opening loads the list again, and the rows of the new list replace those of the
 * first while the window is open: the longest stall from ShowUI until they are all built and
 * the window has idled, then it closes.
 */
double measureReopen(CMessageManager &manager, StallProbe &probe, int expectedRows)
{
    const quint64 generation = manager.listGeneration();
    QPointer<CAdvPushDialog> seen;
    double stallMs = -1;
    QElapsedTimer idle;
    QElapsedTimer clock;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!seen)
            seen = openWindow();
        if (!seen)
            return;
        const bool rebuilt = manager.listGeneration() != generation && builtRows(seen) >= expectedRows;
        if (!idle.isValid() && rebuilt)
            idle.start();
        if ((idle.isValid() && idle.elapsed() >= kIdleOpenMs) || clock.elapsed() > kLoadTimeoutMs) {
            driver.stop();
            stallMs = idle.isValid() ? probe.lap() : -1;
            seen->close();
        }
    });
    QMainWindow mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    driver.start(1);
    clock.start();
    probe.lap();
    manager.ShowUI(QPoint(), &mainWindow);
    spinUntil([&] { return seen.isNull(); }, kLoadTimeoutMs);
    return stallMs;
}

WindowFigures measureWindow(int count, bool reopen = false)
{
    WindowFigures figures;
    mctest::LoopbackServer server;
    if (!server.start())
        return figures;
    mctest::FakeHost host;
    host.writeSkin();
    host.writeUrlConfig(server.baseUrl());
    host.setGuest(QStringLiteral("bench-guest"));
    server.setReply(mctest::FakeHost::kCheckBindPath, mctest::ScriptedReply{200, {}, R"({"code":500})"});
    server.setReply(mctest::FakeHost::kMsgPath, mctest::ScriptedReply{200, {}, listReply(server.baseUrl(), count)});
    // A later load asks for the messages received before by their ids.
    server.setReply(mctest::FakeHost::kMsgByIdPath, mctest::ScriptedReply{200, {}, listReply(server.baseUrl(), count)});
    for (int i = 0; i < kDistinctIcons; ++i)
        server.setFile("/icon/" + QByteArray::number(i) + ".png", iconBytes(), "image/png");

    CMessageManager manager;
    manager.InitDir(host.workDir());
    manager.UpdateLanguage(QStringLiteral("English"));
    manager.UpdateRegisterState(0);

    StallProbe probe;
    QElapsedTimer clock;
    clock.start();
    probe.lap();
    manager.LoadMessage();
    if (!spinUntil([&] { return manager.loadState() == 1 || manager.loadState() == 2; }, kLoadTimeoutMs)
        || manager.loadState() != 1)
        return figures;
    figures.loadMs = msSince(clock);
    figures.loadStallMs = probe.lap();
    spinFor(50);

    FirstPaintWatch watch(&CMessageItem::staticMetaObject);
    const double memoryBefore = heapInUseMiB();
    const int expectedRows = int(manager.messages().size());
    QElapsedTimer closeClock;
    QPointer<CAdvPushDialog> seen;
    // Everything below happens inside the modal run of ShowUI.
    QTimer driver;
    int phase = 0;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Looked up once: walking the top-level widgets costs as much as the widgets there are.
        if (!seen)
            seen = openWindow();
        CAdvPushDialog *dialog = seen;
        if (!dialog)
            return;
        if (phase == 0 && watch.firstPaintMs() >= 0) {
            // Up to the first paint the GUI thread builds the window; the stalls after it count.
            figures.firstPaintMs = watch.firstPaintMs();
            figures.paintStallMs = probe.lap();
            eventClock()->lap();
            phase = 1;
        }
        if (phase == 1 && builtRows(dialog) >= std::min(expectedRows, kShownRowsCap)) {
            figures.buildAllMs = msSince(clock);
            figures.buildStallMs = probe.lap();
            figures.buildEventMs = eventClock()->lap();
            figures.rows = builtRows(dialog);
            figures.memoryMiB = heapInUseMiB() - memoryBefore;
            phase = 2;
            clock.restart();
        } else if (phase == 2 && clock.elapsed() >= kIdleOpenMs) {
            figures.openStallMs = probe.lap();
            phase = 3;
            driver.stop();
            closeClock.start();
            dialog->close();
        } else if (phase < 2 && clock.elapsed() > kLoadTimeoutMs) {
            driver.stop();
            dialog->close();
        }
    });
    driver.start(1);
    watch.start();
    clock.restart();
    probe.lap();
    // As a host opens it: over its main window, which stays open when the window closes.
    QMainWindow mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    manager.ShowUI(QPoint(), &mainWindow);
    figures.closeMs = closeClock.isValid() ? msSince(closeClock) : 0;
    spinUntil([&] { return seen.isNull(); }, kLoadTimeoutMs);
    spinFor(kAfterCloseMs);
    figures.closeStallMs = probe.lap();
    figures.ok = phase == 3;
    if (reopen)
        figures.reopenStallMs = measureReopen(manager, probe, std::min(expectedRows, kShownRowsCap));
    return figures;
}

WindowFigures medianOf(const std::vector<WindowFigures> &runs)
{
    auto pick = [&runs](double WindowFigures::*field) {
        std::vector<double> values;
        for (const WindowFigures &run : runs)
            values.push_back(run.*field);
        return median(values);
    };
    WindowFigures figures;
    figures.ok = std::all_of(runs.cbegin(), runs.cend(), [](const WindowFigures &run) { return run.ok; });
    figures.rows = runs.empty() ? 0 : runs.front().rows;
    figures.loadMs = pick(&WindowFigures::loadMs);
    figures.loadStallMs = pick(&WindowFigures::loadStallMs);
    figures.firstPaintMs = pick(&WindowFigures::firstPaintMs);
    figures.paintStallMs = pick(&WindowFigures::paintStallMs);
    figures.buildAllMs = pick(&WindowFigures::buildAllMs);
    figures.buildStallMs = pick(&WindowFigures::buildStallMs);
    figures.buildEventMs = pick(&WindowFigures::buildEventMs);
    figures.openStallMs = pick(&WindowFigures::openStallMs);
    figures.closeMs = pick(&WindowFigures::closeMs);
    figures.closeStallMs = pick(&WindowFigures::closeStallMs);
    figures.memoryMiB = pick(&WindowFigures::memoryMiB);
    figures.reopenStallMs = pick(&WindowFigures::reopenStallMs);
    return figures;
}

WindowFigures benchWindow(int count, int runs, bool reopen = false)
{
    std::vector<WindowFigures> all;
    for (int run = 0; run < runs; ++run)
        all.push_back(measureWindow(count, reopen));
    return medianOf(all);
}

/// Plain buttons in a scroll area: construction to first paint of a button.
double floorFirstPaintMs(int count)
{
    FirstPaintWatch watch(&QPushButton::staticMetaObject);
    watch.start();
    {
        QScrollArea area;
        auto *contents = new QWidget();
        auto *layout = new QVBoxLayout(contents);
        for (int i = 0; i < count; ++i)
            layout->addWidget(new QPushButton(QStringLiteral("Spring offer number %1").arg(i)));
        area.setWidget(contents);
        area.setWidgetResizable(true);
        area.resize(749, 395);
        area.show();
        spinUntil([&] { return watch.firstPaintMs() >= 0; }, kLoadTimeoutMs);
    }
    spinFor(20);
    return watch.firstPaintMs();
}

/**
 * Hiding a dialog over a main window that holds count plain rows of kRowChildren plain
 * children each, the rows beyond the first screens hidden: what Qt's walk over that many
 * widgets costs at the least.
 */
double floorHideMs(int count)
{
    constexpr int kRowChildren = 5;
    constexpr int kShownRows = 30;
    QMainWindow mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    QDialog dialog(&mainWindow);
    auto *layout = new QVBoxLayout(&dialog);
    auto *area = new QScrollArea(&dialog);
    layout->addWidget(area);
    auto *contents = new QWidget();
    auto *list = new QVBoxLayout(contents);
    for (int i = 0; i < count; ++i) {
        auto *row = new QWidget();
        row->setMinimumHeight(40);
        for (int child = 0; child < kRowChildren; ++child)
            new QWidget(row);
        list->addWidget(row);
        if (i >= kShownRows) {
            QSizePolicy policy = row->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            row->setSizePolicy(policy);
            row->hide();
        }
    }
    area->setWidget(contents);
    area->setWidgetResizable(true);
    dialog.resize(749, 395);
    dialog.show();
    spinFor(kIdleOpenMs);
    QElapsedTimer clock;
    clock.start();
    dialog.hide();
    const double hideMs = msSince(clock);
    spinFor(20);
    return hideMs;
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void printFloorComparison(int runs)
{
    std::vector<double> floors;
    for (int run = 0; run < runs; ++run)
        floors.push_back(floorFirstPaintMs(kFloorRows));
    const double floor = median(floors);
    const WindowFigures small = benchWindow(kFloorRows, runs);
    const WindowFigures large = benchWindow(kScaleRows[3], runs, true);
    const double floorRatio = small.firstPaintMs / floor;
    const double scaleRatio = large.firstPaintMs / small.firstPaintMs;
    std::printf("window against its floor (median of %d runs)\n", runs);
    std::printf("  floor, %d QPushButtons in a QScrollArea, first paint: %8.2f ms\n", kFloorRows, floor);
    std::printf("  ShowUI to first paint of a row, %5d rows:           %8.2f ms  %5.2fx the floor (target <= %.0fx) %s\n",
                kFloorRows, small.firstPaintMs, floorRatio, kFloorTarget, verdict(floorRatio <= kFloorTarget));
    std::printf("  ShowUI to first paint of a row, %5d rows:           %8.2f ms  %5.2fx %d rows (target <= %.0fx) %s\n",
                kScaleRows[3], large.firstPaintMs, scaleRatio, kFloorRows, kFirstPaintTarget,
                verdict(scaleRatio <= kFirstPaintTarget));
    std::printf("  longest single event at %d rows while building the rest (a slice): %.2f ms (target < %.0f) %s\n",
                kScaleRows[3], large.buildEventMs, kSliceTargetMs, verdict(large.buildEventMs < kSliceTargetMs));
    std::printf("  longest GUI stall at %d rows: building the rest %.2f ms, open %.2f ms, close %.2f ms "
                "(targets < %.0f) %s\n",
                kScaleRows[3], large.buildStallMs, large.openStallMs, large.closeStallMs, kStallTargetMs,
                verdict(large.buildStallMs < kStallTargetMs && large.openStallMs < kStallTargetMs
                        && large.closeStallMs < kStallTargetMs));
    std::printf("  reopening at %d rows, the list loading again while the window is open: longest GUI stall "
                "%.2f ms (target < %.0f) %s\n",
                kScaleRows[3], large.reopenStallMs, kStallTargetMs,
                verdict(large.reopenStallMs >= 0 && large.reopenStallMs < kStallTargetMs));
    std::vector<double> hideFloors;
    for (int run = 0; run < runs; ++run)
        hideFloors.push_back(floorHideMs(kScaleRows[3]));
    const double hideFloor = median(hideFloors);
    std::printf("  floor, hiding a dialog of %d plain rows of 5 plain children: %.2f ms\n", kScaleRows[3], hideFloor);
    std::printf("  close to ShowUI returning at %d rows: %.2f ms, %.2fx that floor (target < %.0f ms) %s\n\n",
                kScaleRows[3], large.closeMs, large.closeMs / hideFloor, kStallTargetMs,
                verdict(large.closeMs < kStallTargetMs));
}

void printScalingTable(const std::vector<int> &counts, int runs)
{
    std::printf("scaling (median of %d runs; stalls are the longest gap of a 1 ms timer)\n", runs);
    std::printf("| N | load | stall in load | first paint | all rows built | stall building the rest | stall open "
                "| close to ShowUI return | stall closing | window heap |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (int count : counts) {
        const WindowFigures f = benchWindow(count, runs);
        std::printf("| %d%s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f MiB |\n",
                    count, f.ok ? "" : " (FAILED)", f.loadMs, f.loadStallMs, f.firstPaintMs, f.buildAllMs,
                    f.buildStallMs, f.openStallMs, f.closeMs, f.closeStallMs, f.memoryMiB);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    bench::prepareProcess();
    EventClockApplication app(argc, argv);
    bench::discardMessages();
    const int runs = bench::runsFrom(argc, argv, kDefaultRuns);
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.empty()) {
        printFloorComparison(runs);
        counts.assign(std::begin(kScaleRows), std::end(kScaleRows));
    }
    printScalingTable(counts, runs);
    return 0;
}
