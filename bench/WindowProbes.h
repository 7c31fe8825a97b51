#pragma once

#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

class QAbstractScrollArea;
class QMetaObject;
class QScrollBar;
class QWidget;

/**
 * What the window bench measures with: the longest stall of the GUI thread, the longest
 * single event, the first paint of a kind of widget, the process's memory, and a script of
 * a reader's input delivered from the event loop.
 */
namespace bench {

double msSince(const QElapsedTimer &timer);
/// Heap in use: unlike the resident size, it falls again when a run frees what it took.
double heapInUseMiB();
/// The process's resident size: what the host sees.
double residentMiB();

/// Runs an event loop, as a host does (deferred deletions included), until done() or the time-out.
bool spinUntil(const std::function<bool()> &done, int timeoutMs);
void spinFor(int ms);

/// The longest gap between ticks of a 1 ms timer since the last lap.
class StallProbe
{
public:
    StallProbe();
    double lap();

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
};

/// The application, timing each event it delivers from an event loop: the longest since the last lap.
class EventClockApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
    double lap();
    static EventClockApplication *instance();

private:
    int m_depth = 0;
    double m_longestMs = 0;
};

/// Notes the time of the first paint of a widget of the watched kind.
class FirstPaintWatch : public QObject
{
public:
    explicit FirstPaintWatch(const QMetaObject *kind);
    ~FirstPaintWatch() override;
    void start();
    /// Only paints of this object count (a list's viewport, say).
    void watchOnly(const QObject *target) { m_pTarget = target; }
    double firstPaintMs() const { return m_firstPaintMs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QMetaObject *m_kind;
    const QObject *m_pTarget = nullptr;
    QElapsedTimer m_clock;
    double m_firstPaintMs = -1;
};

/// How long a phase of use took, and the GUI thread's longest stall in it.
struct UseFigures
{
    double ms = 0;
    double stallMs = 0;
};

/**
 * A reader's input, one step per turn of the event loop (a 0 ms timer), so that each step's
 * painting and every other event run in between, as when a key is held or a wheel is turned.
 * Phases run one after another, each after a short settling pause that is not measured.
 */
class UseScript
{
public:
    /// step() does one input and returns true once the phase is over (checked before the next input).
    void add(std::function<bool()> step, UseFigures *figures);
    /// Runs the phases from the event loop; finished() runs after the last.
    void start(StallProbe *probe, std::function<void()> finished);

private:
    void tick();

    struct Phase
    {
        std::function<bool()> step;
        UseFigures *figures;
    };
    std::vector<Phase> m_phases;
    size_t m_next = 0;
    bool m_inPhase = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    StallProbe *m_probe = nullptr;
    std::function<void()> m_finished;
};

/// The steps every list is used with: the same input for the window and for its anchor.
namespace steps {
/// A page down per step until the end of the list has been shown.
std::function<bool()> pageToEnd(QScrollBar *bar);
/// One notch of a mouse wheel per step, notches times.
std::function<bool()> wheel(QAbstractScrollArea *area, int notches);
/// One press of the down arrow key per step to whatever has the keyboard focus, presses times.
std::function<bool()> arrowDown(QWidget *window, int presses);
} // namespace steps

} // namespace bench
