// Figures of the message center window at list lengths of a light and of a very heavy user,
// against an anchor measured in the same run.
//
//   bench_window [runs] [N ...]
//
// Each run loads N messages from a loopback server through the real load pipeline, opens
// the window with ShowUI as a host does, waits until every row is built, then uses it as a
// reader does: pages from the top to the end, turns the mouse wheel, walks down with the
// arrow keys and chooses rows spread over the list; then it closes the window and waits until
// it is gone. The anchor, measured alternately in the same process, is a QListView with a
// list model and a delegate painting the same row in a dialog of the same size, used with the
// same input. A 1 ms timer on the GUI thread records the longest stall of each phase. The
// floor of the first paint is the same number of plain QPushButtons in a QScrollArea.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "AnchorList.h"
#include "BenchSupport.h"
#include "FakeHost.h"
#include "ListReply.h"
#include "LoopbackServer.h"
#include "WindowProbes.h"
#include "plugin/CMessageManager.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMessageItem.h"

namespace {

using bench::EventClockApplication;
using bench::FirstPaintWatch;
using bench::median;
using bench::msSince;
using bench::spinFor;
using bench::spinUntil;
using bench::StallProbe;
using bench::UseFigures;
using bench::UseScript;

constexpr int kDefaultRuns = 3;
constexpr int kLoadTimeoutMs = 300000;
constexpr int kIdleOpenMs = 300;
constexpr int kAfterCloseMs = 300;
// The resident size is read this long after the window is gone, as a host would see it.
constexpr int kResidentAfterMs = 2000;
constexpr int kDistinctIcons = 20;
constexpr int kWheelNotches = 200;
constexpr int kArrowPresses = 200;
constexpr int kChosenRows = 20;
// The window shows at most this many rows, with one warning.
constexpr int kShownRowsCap = 10000;
constexpr int kFloorRows = 200;
constexpr double kFloorTarget = 2.0;
constexpr double kAnchorTarget = 2.0;
constexpr double kResidentSlackMiB = 16.0;
constexpr double kStallTargetMs = 16.0;
constexpr double kSliceTargetMs = 8.0;
const int kScaleRows[] = {10, 100, 1000, 10000};
// Lengths from which every phase is printed against the anchor.
constexpr int kAnchorRows = 1000;

/// BENCH_WINDOW_ICONS=0 leaves the rows without icons, to tell the rows' cost from the icons'.
bool withIcons()
{
    return qEnvironmentVariable("BENCH_WINDOW_ICONS") != QLatin1String("0");
}

QByteArray listReply(const QString &baseUrl, int count)
{
    mctest::ListReply reply;
    for (int id = 1; id <= count; ++id) {
        mctest::ListReply::Message message;
        message.id = id;
        message.push = id * 10;
        message.title = QStringLiteral("Spring offer number %1, for the whole family").arg(id);
        message.content = QStringLiteral("A text of a typical length for message %1.").arg(id);
        message.effective = uint(1700000000 + id);
        if (withIcons())
            message.thumbnail = QStringLiteral("%1/icon/%2.png").arg(baseUrl).arg(id % kDistinctIcons);
        message.openUrl = QStringLiteral("https://www.example.com/offer?id=%1").arg(id);
        message.top = id % 97 == 0;
        reply.add(message);
    }
    return reply.bytes();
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

/// What a reader does with an open list, and what each part costs.
struct ListUse
{
    UseFigures page;
    UseFigures wheel;
    UseFigures arrows;
    UseFigures choose;
};

struct WindowFigures
{
    bool ok = false;
    int rows = 0;
    int rowHeight = 0;
    double loadMs = 0;
    double loadStallMs = 0;
    double firstPaintMs = 0;
    double paintStallMs = 0;
    double buildAllMs = 0;
    double buildStallMs = 0;
    double buildEventMs = 0;
    double openStallMs = 0;
    ListUse use;
    double closeMs = 0;
    double goneMs = 0;
    double closeStallMs = 0;
    double heapMiB = 0;
    double residentKeptMiB = 0;
    double reopenStallMs = 0;
};

struct AnchorFigures
{
    bool ok = false;
    double firstPaintMs = 0;
    ListUse use;
    double reloadStallMs = 0;
    double goneMs = 0;
    double closeStallMs = 0;
    double heapMiB = 0;
    double residentKeptMiB = 0;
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

/// The places, from the top, of the rows chosen: spread over the whole list, visited out of order.
std::vector<int> spreadRows(int count)
{
    std::vector<int> rows;
    for (int i = 0; i < kChosenRows; ++i) {
        const int slot = (i * 7) % kChosenRows;
        rows.push_back(int(qint64(count - 1) * slot / (kChosenRows - 1)));
    }
    return rows;
}

/// Each row in turn: scrolled into view in one step, chosen in the next.
std::function<bool()> chooseSpread(int count, std::function<void(int)> scrollTo, std::function<void(int)> choose)
{
    auto rows = std::make_shared<std::vector<int>>(spreadRows(count));
    auto at = std::make_shared<size_t>(0);
    auto scrolled = std::make_shared<bool>(false);
    return [=] {
        if (*at >= rows->size())
            return true;
        const int row = rows->at(*at);
        if (!*scrolled) {
            scrollTo(row);
        } else {
            choose(row);
            ++*at;
        }
        *scrolled = !*scrolled;
        return false;
    };
}

std::function<bool()> once(std::function<void()> action)
{
    return [action] {
        action();
        return true;
    };
}

/**
 * The reader's input, the same for the window and its anchor: page to the end, back to the
 * top, the wheel, back to the top, the arrow keys from the first row, rows spread over the list.
 */
void addUse(UseScript &script, ListUse &use, QAbstractScrollArea *area, QWidget *window,
            const std::function<void()> &focusFirstRow, std::function<bool()> choose)
{
    static UseFigures unmeasured;
    QScrollBar *bar = area->verticalScrollBar();
    script.add(bench::steps::pageToEnd(bar), &use.page);
    script.add(once([bar] { bar->setValue(0); }), &unmeasured);
    script.add(bench::steps::wheel(area, kWheelNotches), &use.wheel);
    script.add(once([bar, window, focusFirstRow] {
                   bar->setValue(0);
                   QApplication::setActiveWindow(window);
                   focusFirstRow();
               }),
               &unmeasured);
    script.add(bench::steps::arrowDown(window, kArrowPresses), &use.arrows);
    script.add(std::move(choose), &use.choose);
}

/// The window's use, once every row is built: rows are found from the top down in the group.
void addWindowUse(UseScript &script, ListUse &use, CAdvPushDialog *dialog)
{
    QScrollArea *area = dialog->ui().scrollArea;
    const QList<QAbstractButton *> rows = dialog->buttonGroup().buttons();
    addUse(script, use, area, dialog, [rows] { rows.first()->setFocus(Qt::TabFocusReason); },
           chooseSpread(
               rows.size(), [area, rows](int row) { area->ensureWidgetVisible(rows.at(row)); },
               [rows](int row) { rows.at(row)->click(); }));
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

/**
 * The anchor with the same messages over the same main window: opened to its first paint,
 * used with the same input, reloaded while open, closed and deleted.
 */
AnchorFigures measureAnchor(const std::vector<STMessageInfo> &messages, int rowHeight, StallProbe &probe)
{
    AnchorFigures figures;
    QMainWindow mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    spinFor(50);
    const double residentBefore = bench::residentMiB();
    const double heapBefore = bench::heapInUseMiB();

    FirstPaintWatch watch(&QListView::staticMetaObject);
    watch.start();
    probe.lap();
    QPointer<AnchorWindow> window = new AnchorWindow(messages, rowHeight, &mainWindow);
    watch.watchOnly(window->list()->viewport());
    UseScript script;
    QElapsedTimer closeClock;
    QTimer driver;
    int phase = 0;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (phase == 0 && watch.firstPaintMs() >= 0) {
            figures.firstPaintMs = watch.firstPaintMs();
            figures.heapMiB = bench::heapInUseMiB() - heapBefore;
            phase = 1;
            spinFor(kIdleOpenMs);
            driver.stop();
            addUse(script, figures.use, window->list(), window,
                   [&window] { window->list()->setFocus(Qt::TabFocusReason); },
                   chooseSpread(
                       window->rowCount(), [&window](int row) { window->scrollToRow(row); },
                       [&window](int row) { window->chooseRow(row); }));
            auto reloaded = std::make_shared<bool>(false);
            static UseFigures reload;
            script.add(
                [&window, &messages, reloaded] {
                    if (*reloaded)
                        return true;
                    window->reload(messages);
                    *reloaded = true;
                    return false;
                },
                &reload);
            script.start(&probe, [&] {
                figures.reloadStallMs = reload.stallMs;
                figures.ok = true;
                closeClock.start();
                window->close();
            });
        }
    });
    driver.start(1);
    window->exec();
    window->deleteLater();
    spinUntil([&] { return window.isNull(); }, kLoadTimeoutMs);
    figures.goneMs = closeClock.isValid() ? msSince(closeClock) : 0;
    spinFor(kAfterCloseMs);
    figures.closeStallMs = probe.lap();
    spinFor(kResidentAfterMs - kAfterCloseMs);
    figures.residentKeptMiB = bench::residentMiB() - residentBefore;
    return figures;
}

struct Run
{
    WindowFigures window;
    AnchorFigures anchor;
};

Run measureWindow(int count, bool reopen)
{
    Run run;
    WindowFigures &figures = run.window;
    mctest::LoopbackServer server;
    if (!server.start())
        return run;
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
        return run;
    figures.loadMs = msSince(clock);
    figures.loadStallMs = probe.lap();
    spinFor(50);

    FirstPaintWatch watch(&CMessageItem::staticMetaObject);
    double residentBefore = 0;
    double memoryBefore = 0;
    const int expectedRows = std::min(int(manager.messages().size()), kShownRowsCap);
    QElapsedTimer closeClock;
    QPointer<CAdvPushDialog> seen;
    UseScript script;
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
            EventClockApplication::instance()->lap();
            phase = 1;
        }
        if (phase == 1 && builtRows(dialog) >= expectedRows) {
            figures.buildAllMs = msSince(clock);
            figures.buildStallMs = probe.lap();
            figures.buildEventMs = EventClockApplication::instance()->lap();
            figures.rows = builtRows(dialog);
            figures.heapMiB = bench::heapInUseMiB() - memoryBefore;
            phase = 2;
            clock.restart();
        } else if (phase == 2 && clock.elapsed() >= kIdleOpenMs) {
            figures.openStallMs = probe.lap();
            figures.rowHeight = dialog->buttonGroup().buttons().first()->height();
            phase = 3;
            driver.stop();
            addWindowUse(script, figures.use, dialog);
            script.start(&probe, [&] {
                phase = 4;
                closeClock.start();
                seen->close();
            });
        } else if (phase < 2 && clock.elapsed() > kLoadTimeoutMs) {
            driver.stop();
            dialog->close();
        }
    });
    // As a host opens it: over its main window, which stays open when the window closes and
    // stands before ShowUI is called, as the anchor's does.
    {
        QMainWindow mainWindow;
        mainWindow.resize(800, 600);
        mainWindow.show();
        spinFor(50);
        residentBefore = bench::residentMiB();
        memoryBefore = bench::heapInUseMiB();
        driver.start(1);
        watch.start();
        clock.restart();
        probe.lap();
        manager.ShowUI(QPoint(), &mainWindow);
        figures.closeMs = closeClock.isValid() ? msSince(closeClock) : 0;
        spinUntil([&] { return seen.isNull(); }, kLoadTimeoutMs);
        figures.goneMs = closeClock.isValid() ? msSince(closeClock) : 0;
        spinFor(kAfterCloseMs);
        figures.closeStallMs = probe.lap();
        spinFor(kResidentAfterMs - kAfterCloseMs);
        figures.residentKeptMiB = bench::residentMiB() - residentBefore;
    }
    figures.ok = phase == 4;
    if (reopen)
        figures.reopenStallMs = measureReopen(manager, probe, expectedRows);
    // The anchor after the window, over the same messages, so that both start from the same heap.
    run.anchor = measureAnchor(manager.messages(), figures.rowHeight > 0 ? figures.rowHeight : 64, probe);
    return run;
}

/// The median of each figure over the runs.
struct Medians
{
    std::vector<Run> runs;
    bool ok() const
    {
        return std::all_of(runs.cbegin(), runs.cend(), [](const Run &run) { return run.window.ok && run.anchor.ok; });
    }
    int rows() const { return runs.empty() ? 0 : runs.front().window.rows; }
    double window(const std::function<double(const WindowFigures &)> &field) const
    {
        std::vector<double> values;
        for (const Run &run : runs)
            values.push_back(field(run.window));
        return median(values);
    }
    double anchor(const std::function<double(const AnchorFigures &)> &field) const
    {
        std::vector<double> values;
        for (const Run &run : runs)
            values.push_back(field(run.anchor));
        return median(values);
    }
};

Medians measureRuns(int count, int runs, bool reopen)
{
    Medians medians;
    for (int run = 0; run < runs; ++run)
        medians.runs.push_back(measureWindow(count, reopen));
    return medians;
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

void printFloorComparison(int runs, const Medians &small, const Medians &large)
{
    std::vector<double> floors;
    for (int run = 0; run < runs; ++run)
        floors.push_back(floorFirstPaintMs(kFloorRows));
    const double floor = median(floors);
    const double smallPaint = small.window([](const WindowFigures &f) { return f.firstPaintMs; });
    const double largePaint = large.window([](const WindowFigures &f) { return f.firstPaintMs; });
    const double floorRatio = smallPaint / floor;
    const double scaleRatio = largePaint / smallPaint;
    const double buildEvent = large.window([](const WindowFigures &f) { return f.buildEventMs; });
    const double buildStall = large.window([](const WindowFigures &f) { return f.buildStallMs; });
    const double openStall = large.window([](const WindowFigures &f) { return f.openStallMs; });
    const double reopenStall = large.window([](const WindowFigures &f) { return f.reopenStallMs; });
    const double closeMs = large.window([](const WindowFigures &f) { return f.closeMs; });
    std::printf("window against its floor (median of %d runs)\n", runs);
    std::printf("  floor, %d QPushButtons in a QScrollArea, first paint: %8.2f ms\n", kFloorRows, floor);
    std::printf("  ShowUI to first paint of a row, %5d rows:           %8.2f ms  %5.2fx the floor (target <= %.0fx) %s\n",
                kFloorRows, smallPaint, floorRatio, kFloorTarget, verdict(floorRatio <= kFloorTarget));
    std::printf("  ShowUI to first paint of a row, %5d rows:           %8.2f ms  %5.2fx %d rows (target <= %.0fx) %s\n",
                large.rows(), largePaint, scaleRatio, kFloorRows, kFloorTarget, verdict(scaleRatio <= kFloorTarget));
    std::printf("  longest single event at %d rows while building the rest (a slice): %.2f ms (target < %.0f) %s\n",
                large.rows(), buildEvent, kSliceTargetMs, verdict(buildEvent < kSliceTargetMs));
    std::printf("  longest GUI stall at %d rows: building the rest %.2f ms, open %.2f ms (targets < %.0f) %s\n",
                large.rows(), buildStall, openStall, kStallTargetMs,
                verdict(buildStall < kStallTargetMs && openStall < kStallTargetMs));
    std::printf("  reopening at %d rows, the list loading again while the window is open: longest GUI stall "
                "%.2f ms (target < %.0f) %s\n",
                large.rows(), reopenStall, kStallTargetMs, verdict(reopenStall >= 0 && reopenStall < kStallTargetMs));
    std::vector<double> hideFloors;
    for (int run = 0; run < runs; ++run)
        hideFloors.push_back(floorHideMs(kScaleRows[3]));
    const double hideFloor = median(hideFloors);
    std::printf("  floor, hiding a dialog of %d plain rows of 5 plain children: %.2f ms\n", kScaleRows[3], hideFloor);
    std::printf("  close to ShowUI returning at %d rows: %.2f ms, %.2fx that floor (target < %.0f ms) %s\n\n",
                large.rows(), closeMs, closeMs / hideFloor, kStallTargetMs, verdict(closeMs < kStallTargetMs));
}

void printPhase(const char *name, double ours, double anchor, double target, bool met)
{
    std::printf("  %-44s %10.2f %10.2f %8.2fx  %s\n", name, ours, anchor, anchor > 0 ? ours / anchor : 0.0,
                target > 0 ? verdict(met) : "");
}

/// Every phase of the window against the anchor at one length; the growth from the shorter length.
void printAnchorComparison(int runs, const Medians &shorter, const Medians &m)
{
    using W = const WindowFigures &;
    using A = const AnchorFigures &;
    std::printf("window against its anchor, a QListView with a model and a delegate, %d rows (median of %d runs)\n",
                m.rows(), runs);
    std::printf("  %-44s %10s %10s %9s\n", "figure", "window", "anchor", "ratio");
    const double paint = m.window([](W f) { return f.firstPaintMs; });
    const double anchorPaint = m.anchor([](A f) { return f.firstPaintMs; });
    printPhase("first paint, ms (target <= 2x)", paint, anchorPaint, kAnchorTarget, paint <= kAnchorTarget * anchorPaint);
    const double page = m.window([](W f) { return f.use.page.ms; });
    const double anchorPage = m.anchor([](A f) { return f.use.page.ms; });
    printPhase("paging top to bottom, ms (target <= 2x)", page, anchorPage, kAnchorTarget, page <= kAnchorTarget * anchorPage);
    const auto stall = [&m](const char *name, const std::function<double(W)> &ours, const std::function<double(A)> &anchor) {
        const double value = m.window(ours);
        printPhase(name, value, m.anchor(anchor), kStallTargetMs, value < kStallTargetMs);
    };
    stall("longest stall paging, ms (target < 16)", [](W f) { return f.use.page.stallMs; }, [](A f) { return f.use.page.stallMs; });
    printPhase("wheel, 200 notches, ms", m.window([](W f) { return f.use.wheel.ms; }), m.anchor([](A f) { return f.use.wheel.ms; }), 0, true);
    stall("longest stall wheel, ms (target < 16)", [](W f) { return f.use.wheel.stallMs; }, [](A f) { return f.use.wheel.stallMs; });
    printPhase("arrow keys, 200 presses, ms", m.window([](W f) { return f.use.arrows.ms; }), m.anchor([](A f) { return f.use.arrows.ms; }), 0, true);
    stall("longest stall arrow keys, ms (target < 16)", [](W f) { return f.use.arrows.stallMs; }, [](A f) { return f.use.arrows.stallMs; });
    printPhase("choosing 20 rows spread over the list, ms", m.window([](W f) { return f.use.choose.ms; }), m.anchor([](A f) { return f.use.choose.ms; }), 0, true);
    stall("longest stall choosing, ms (target < 16)", [](W f) { return f.use.choose.stallMs; }, [](A f) { return f.use.choose.stallMs; });
    stall("longest stall reloading while open, ms (< 16)", [](W f) { return f.reopenStallMs; }, [](A f) { return f.reloadStallMs; });
    stall("longest stall closing, ms (target < 16)", [](W f) { return f.closeStallMs; }, [](A f) { return f.closeStallMs; });
    printPhase("close until the window is gone, ms", m.window([](W f) { return f.goneMs; }), m.anchor([](A f) { return f.goneMs; }), 0, true);
    const double heap = m.window([](W f) { return f.heapMiB; });
    const double anchorHeap = m.anchor([](A f) { return f.heapMiB; });
    printPhase("heap of the open window, MiB", heap, anchorHeap, 0, true);
    printPhase("heap a row, KiB", heap * 1024 / std::max(1, m.rows()), anchorHeap * 1024 / std::max(1, m.rows()), 0, true);
    const double kept = m.window([](W f) { return f.residentKeptMiB; });
    const double anchorKept = m.anchor([](A f) { return f.residentKeptMiB; });
    printPhase("RSS kept 2 s after gone, MiB (<= 2x + 16)", kept, anchorKept, kAnchorTarget,
               kept <= kAnchorTarget * anchorKept + kResidentSlackMiB);
    const double growth = page / std::max(0.001, shorter.window([](W f) { return f.use.page.ms; }));
    const double anchorGrowth = anchorPage / std::max(0.001, shorter.anchor([](A f) { return f.use.page.ms; }));
    std::printf("  paging %d rows against %d rows: window %.1fx, anchor %.1fx (target: within 2x the anchor's growth) %s\n\n",
                m.rows(), shorter.rows(), growth, anchorGrowth, verdict(growth <= kAnchorTarget * anchorGrowth));
    std::fflush(stdout);
}

void printScalingTable(const std::vector<int> &counts, const std::vector<Medians> &all, int runs)
{
    using W = const WindowFigures &;
    using A = const AnchorFigures &;
    std::printf("scaling (median of %d runs; stalls are the longest gap of a 1 ms timer; anchor in brackets)\n", runs);
    std::printf("| N | load | first paint | all rows built | stall building the rest | paging to the end | stall paging "
                "| stall choosing | close to ShowUI return | stall closing | window heap | heap a row | RSS kept |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (size_t i = 0; i < counts.size(); ++i) {
        const Medians &m = all.at(i);
        const double heap = m.window([](W f) { return f.heapMiB; });
        std::printf("| %d%s | %.1f ms | %.1f (%.1f) ms | %.1f ms | %.1f ms | %.0f (%.0f) ms | %.1f (%.1f) ms "
                    "| %.1f (%.1f) ms | %.1f ms | %.1f (%.1f) ms | %.1f (%.1f) MiB | %.1f KiB | %.1f (%.1f) MiB |\n",
                    counts.at(i), m.ok() ? "" : " (FAILED)", m.window([](W f) { return f.loadMs; }),
                    m.window([](W f) { return f.firstPaintMs; }), m.anchor([](A f) { return f.firstPaintMs; }),
                    m.window([](W f) { return f.buildAllMs; }), m.window([](W f) { return f.buildStallMs; }),
                    m.window([](W f) { return f.use.page.ms; }), m.anchor([](A f) { return f.use.page.ms; }),
                    m.window([](W f) { return f.use.page.stallMs; }), m.anchor([](A f) { return f.use.page.stallMs; }),
                    m.window([](W f) { return f.use.choose.stallMs; }), m.anchor([](A f) { return f.use.choose.stallMs; }),
                    m.window([](W f) { return f.closeMs; }), m.window([](W f) { return f.closeStallMs; }),
                    m.anchor([](A f) { return f.closeStallMs; }), heap, m.anchor([](A f) { return f.heapMiB; }),
                    heap * 1024 / std::max(1, m.rows()), m.window([](W f) { return f.residentKeptMiB; }),
                    m.anchor([](A f) { return f.residentKeptMiB; }));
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
    const bool full = counts.empty();
    if (full)
        counts.assign(std::begin(kScaleRows), std::end(kScaleRows));
    // Fonts, styles and Qt's first allocations are made once per process: not in any figure.
    measureWindow(kFloorRows, false);
    std::vector<Medians> all;
    for (int count : counts)
        all.push_back(measureRuns(count, runs, count == counts.back()));
    if (full)
        printFloorComparison(runs, measureRuns(kFloorRows, runs, false), all.back());
    for (size_t i = 1; i < counts.size(); ++i) {
        if (counts.at(i) >= kAnchorRows)
            printAnchorComparison(runs, all.at(i - 1), all.at(i));
    }
    printScalingTable(counts, all, runs);
    return 0;
}
