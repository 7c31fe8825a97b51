#pragma once

#include <climits>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include <QDeadlineTimer>
#include <QThread>

/**
 * The one way the plug-in runs work on a thread of its own.
 *
 * Use: make a CWorkerThread, either a subclass that overrides work() (a worker with state
 * of its own, such as the list worker or the state store) or one given the work as a
 * function (the install, the picture decodes). Its owner, a QObject on the thread that
 * made it, starts it, asks it to end (its own abort, requestInterruption(), quit() for
 * work that runs an event loop) and joins it through join(ms), with a bound. A thread that
 * does not end within the bound is left to finish alone and must then hold nothing of its
 * owner; it deletes itself through finished() -> deleteLater().
 *
 * Never detached, never a pool: every thread is joined before what it uses goes. Results
 * cross back under a std::mutex (or in a queued signal's arguments), which ThreadSanitizer
 * sees; QThreadPool's hand-overs it does not, nor QThread::wait(): join() waits first for
 * the end of work() under a std::mutex, so that the joiner is ordered after all it did. A blocking request waits for its reply in
 * an event loop of its own on the thread that sends it (SyncHttpClient on the list
 * worker): a bounded wait on that thread, not another thread.
 */
class CWorkerThread : public QThread
{
public:
    explicit CWorkerThread(QObject *parent = nullptr)
        : QThread(parent)
    {
    }
    explicit CWorkerThread(std::function<void()> work, QObject *parent = nullptr)
        : QThread(parent)
        , m_work(std::move(work))
    {
    }

    /// Waits for the end of the work, then of the thread; false when it still runs after
    /// timeoutMs. True at once for a thread never started.
    bool join(unsigned long timeoutMs = ULONG_MAX)
    {
        const QDeadlineTimer deadline = timeoutMs == ULONG_MAX ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                               : QDeadlineTimer(qint64(timeoutMs));
        {
            std::unique_lock<std::mutex> lock(m_doneMutex);
            const auto done = [this] { return m_bDone || !isRunning(); };
            if (deadline.isForever())
                m_doneChanged.wait(lock, done);
            else if (!m_doneChanged.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()), done))
                return false;
        }
        return wait(deadline);
    }

protected:
    /// The thread's work; by default the function given.
    virtual void work()
    {
        if (m_work)
            m_work();
    }

private:
    void run() final
    {
        work();
        {
            const std::lock_guard<std::mutex> lock(m_doneMutex);
            m_bDone = true;
        }
        m_doneChanged.notify_all();
    }

    const std::function<void()> m_work;
    std::mutex m_doneMutex;
    std::condition_variable m_doneChanged;
    bool m_bDone = false;
};
