/*
 * Times a GUI from inside its own event loop and replays input to it. UseScript runs its phases
 * from a zero-interval timer and brackets each with StallProbe::lap(), so a phase yields both its
 * duration and its longest stall. The laps here return the longest value so far and reset it, so
 * whoever calls one starts a new measuring span. The spin functions keep events flowing while a
 * caller waits, and the step functions build the input that the script delivers.
 */
#include "WindowProbes.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <utility>

#include <QAbstractScrollArea>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace bench {

namespace {
constexpr int kProbeIntervalMs = 1;
// Between phases: what one phase left behind (deferred work, deletions) is not the next one's.
constexpr int kSettleMs = 150;
} // namespace

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double heapInUseMiB()
{
    // mallinfo2() reports size_t fields, so the count does not wrap above 2 GiB as the int fields
    // of mallinfo() do.
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm is the resident size in pages: 25600 pages of 4096 bytes give 100
    // MiB. An unreadable file gives 0.
    const double pages = fields.size() > 1 ? fields.at(1).toDouble() : 0;
    return pages * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    // done() is called before the loop, about every millisecond in it and once more at the end, so
    // it must bear repeated calls. A condition that is already true skips the loop. The time-out
    // is tied to loop, so it cannot fire after an early return.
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
    // The extra second is only a backstop; the elapsed time normally ends the wait.
    spinUntil([&timer, ms] { return timer.elapsed() >= ms; }, ms + 1000);
}

StallProbe::StallProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kProbeIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    // Started before the timer, so that the first tick already has a point to measure from. Ticks
    // need a running event loop: a handler that blocks it for 40 ms shows up as a gap of about 40
    // ms.
    m_sinceTick.start();
    m_timer.start();
}

double StallProbe::lap()
{
    // Counts the gap still open, since a stall that has just ended may not have been followed by a
    // timer tick yet.
    tick();
    return std::exchange(m_longestMs, 0.0);
}

void StallProbe::tick()
{
    m_longestMs = std::max(m_longestMs, msSince(m_sinceTick));
    m_sinceTick.restart();
}

bool EventClockApplication::notify(QObject *receiver, QEvent *event)
{
    // Also covers events sent synchronously by a handler: a wheel event that a UseScript step
    // sends counts within the timer event that ran the step.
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

double EventClockApplication::lap()
{
    return std::exchange(m_longestMs, 0.0);
}

EventClockApplication *EventClockApplication::instance()
{
    // The cast is unchecked, so the application object must have been created as an
    // EventClockApplication.
    return static_cast<EventClockApplication *>(QCoreApplication::instance());
}

FirstPaintWatch::FirstPaintWatch(const QMetaObject *kind)
    : m_kind(kind)
{
    // A filter on the application sees events for all objects in its thread, so widgets created
    // later are covered too. The application must exist first.
    qApp->installEventFilter(this);
}

FirstPaintWatch::~FirstPaintWatch()
{
    qApp->removeEventFilter(this);
}

void FirstPaintWatch::start()
{
    // Call before the paint of interest; calling it again arms the watch for another first paint.
    m_clock.start();
    m_firstPaintMs = -1;
}

bool FirstPaintWatch::eventFilter(QObject *watched, QEvent *event)
{
    // A set target replaces the test by kind, which also accepts subclasses. The filter runs
    // before delivery, so the time is that of the paint's start.
    if (m_firstPaintMs < 0 && event->type() == QEvent::Paint && (m_pTarget ? watched == m_pTarget : m_kind->cast(watched) != nullptr))
        m_firstPaintMs = msSince(m_clock);
    return false;
}

void UseScript::add(std::function<bool()> step, UseFigures *figures)
{
    // The figures are not owned and must live until their phase has ended.
    m_phases.push_back({std::move(step), figures});
}

void UseScript::start(StallProbe *probe, std::function<void()> finished)
{
    m_probe = probe;
    m_finished = std::move(finished);
    m_next = 0;
    m_inPhase = false;
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_clock.start();
    m_timer.start();
}

void UseScript::tick()
{
    if (!m_inPhase) {
        if (m_clock.elapsed() < kSettleMs)
            return;
        if (m_next >= m_phases.size()) {
            // Stopped first, so that an event loop run inside m_finished() cannot tick again and
            // call it twice.
            m_timer.stop();
            m_finished();
            return;
        }
        m_inPhase = true;
        // Throws away any stall from the pause, so that the phase starts from zero.
        m_probe->lap();
        m_clock.restart();
    }
    Phase &phase = m_phases.at(m_next);
    // The call that returns true comes a turn after the last input, so the figures include the
    // events handled in between.
    if (!phase.step())
        return;
    phase.figures->ms = msSince(m_clock);
    phase.figures->stallMs = m_probe->lap();
    m_inPhase = false;
    ++m_next;
    m_clock.restart();
}

namespace steps {

std::function<bool()> pageToEnd(QScrollBar *bar)
{
    return [bar] {
        // The maximum is read anew at each step, so a list that grows is still paged to its end.
        // With a maximum of 100 and a page of 40, the bar goes to 40, 80 and 100, and the fourth
        // call ends the phase.
        if (bar->value() >= bar->maximum())
            return true;
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return false;
    };
}

std::function<bool()> wheel(QAbstractScrollArea *area, int notches)
{
    // Shared, because copies of a std::function must count down together. It is used up after one
    // phase: 3 notches send three events, and the fourth call returns true.
    auto left = std::make_shared<int>(notches);
    return [area, left] {
        if ((*left)-- <= 0)
            return true;
        QWidget *viewport = area->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // An angle delta of 120 is one notch of a common wheel; the minus sign scrolls down.
        QWheelEvent event(at, QPointF(viewport->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
        return false;
    };
}

std::function<bool()> arrowDown(QWidget *window, int presses)
{
    auto left = std::make_shared<int>(presses);
    return [window, left] {
        if ((*left)-- <= 0)
            return true;
        QWidget *target = window->focusWidget() ? window->focusWidget() : window;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        // The focus is looked up again, since the press may have moved it.
        QCoreApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &release);
        return false;
    };
}

} // namespace steps

} // namespace bench
