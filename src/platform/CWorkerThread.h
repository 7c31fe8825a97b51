#pragma once

#include <functional>
#include <utility>

#include <QThread>

/**
 * The one way the plug-in runs work on a thread of its own.
 *
 * Use: make a CWorkerThread, either a subclass that overrides run() (a worker with state
 * of its own, such as the list worker or the state writer) or one given the work as a
 * function (the install, the picture decodes). Its owner, a QObject on the thread that
 * made it, starts it, asks it to end (its own abort, requestInterruption(), quit() for
 * work that runs an event loop) and joins it with a bound through wait(ms). A thread that
 * does not end within the bound is left to finish alone and must then hold nothing of its
 * owner; it deletes itself through finished() -> deleteLater().
 *
 * Never detached, never a pool: every thread is joined before what it uses goes. Results
 * cross back under a std::mutex (or in a queued signal's arguments), which ThreadSanitizer
 * sees; QThreadPool's hand-overs it does not. A blocking request waits for its reply in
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

protected:
    void run() override
    {
        if (m_work)
            m_work();
    }

private:
    const std::function<void()> m_work;
};
