#pragma once

#include <climits>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QString>

#include "messages/StateFileAccess.h"
#include "platform/CWorkerThread.h"

/**
 * The one owner of the state file "version.ini": a thread of its own opens, reads,
 * replaces and locks it, one job after another, in the order they were given.
 *
 *     store->post(path, [closed](StateFileAccess &file) -> CStateStore::HandBack {
 *         if (QSettings *settings = file.settings())
 *             settings->setValue(key, closed);
 *         return {};                                   // or a function for the owner
 *     });
 *     store->call(path, [&ids](StateFileAccess &file) { ids = ...; });   // waits for it
 *
 * post() returns at once; a job may hand a function back, which runHandBacks() runs on
 * the owner's thread after handBacksReady(). call() waits, on the caller's thread, for the
 * job and every job given before it, so a reader sees every write queued ahead of it.
 * stop() runs what is queued, then joins within a bound; a job given after that runs at
 * once on the caller's thread, still one at a time, so nothing is ever lost.
 *
 * Made and stopped by its owner (the manager); shared with the threads that give it work
 * (the list worker, the installer), which may outlive the owner. A store whose stop ran
 * out of time is kept by LeaveToFinish() until its thread ends on its own.
 */
class CStateStore : public CWorkerThread
{
    Q_OBJECT

public:
    using HandBack = std::function<void()>;
    using Job = std::function<HandBack(StateFileAccess &)>;
    using Read = std::function<void(StateFileAccess &)>;

    explicit CStateStore(QObject *parent = nullptr);
    ~CStateStore() override;

    /// Queues the job on the file at path behind every earlier one; returns at once.
    void post(const QString &path, Job job);
    /// Runs the job behind every earlier one and returns when it is done. Never from a job.
    void call(const QString &path, const Read &job);
    /// Waits for every job queued so far, then runs their hand-backs; owner's thread.
    void waitForQueued();
    /// Runs every queued job, then joins the thread, within timeoutMs in all. False when
    /// the thread is still at work then.
    bool stop(unsigned long timeoutMs = ULONG_MAX);
    /// Runs the hand-backs of finished jobs, in their order; owner's thread.
    void runHandBacks();

    /// Keeps a store whose stop ran out of time until the end of the process, so that its
    /// owner never waits on it again.
    static void LeaveToFinish(std::shared_ptr<CStateStore> store);

Q_SIGNALS:
    /// From the store's thread: a finished job left a hand-back.
    void handBacksReady();

protected:
    void work() override;

private:
    // Types of ours in the containers: the module then exports no instantiation of a
    // standard library template, which a host's same-named one could take the place of.
    struct QueuedJob
    {
        quint64 number = 0;
        QString path;
        Job job;
    };
    struct LeftHandBack
    {
        HandBack run;
    };

    bool TryQueue(QueuedJob &queued, bool &startThread);
    bool TakeNext(QueuedJob &next);
    bool RunJob(const QueuedJob &queued);
    quint64 Queue(QueuedJob queued);

    // The queue, its numbers and the hand-backs cross threads under this lock only.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<QueuedJob> m_queue;
    std::deque<LeftHandBack> m_handBacks;
    quint64 m_nLastQueued = 0;
    quint64 m_nLastDone = 0;
    bool m_bStopping = false;
    // Set by the first job queued, on whichever thread gives it.
    bool m_bStarted = false;
    // The thread has taken its last job, or never ran: later jobs run on the caller's thread.
    bool m_bDrained = false;
    // One job at a time, the thread's or, once it has drained, a caller's.
    std::mutex m_runMutex;
    KnownStateFiles m_known;
    // Owner's thread only.
    bool m_bStopped = false;
};
