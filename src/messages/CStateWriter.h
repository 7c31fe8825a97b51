#pragma once

#include <climits>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/CWorkerThread.h"

class StateWriteTickets;

/**
 * The state file's writer: one owned thread that runs write jobs strictly in the order
 * they were queued, so that closing the window never waits on a rewrite of the file.
 * A job carries copies of all it needs and may leave a follow-up for the owner's thread,
 * run by runFollowUps() after followUpsReady(). stop() runs every queued job, then joins;
 * a job queued after that runs at once on the caller's thread, so nothing is ever lost.
 * A stop that ran out of time leaves the thread to finish alone: jobs queued later go on
 * its queue, and the writer must then outlive the thread. Lives on, and is driven from,
 * its owner's thread.
 */
class CStateWriter : public CWorkerThread
{
    Q_OBJECT

public:
    using FollowUp = std::function<void()>;
    using Job = std::function<FollowUp()>;

    explicit CStateWriter(QObject *parent = nullptr);
    ~CStateWriter() override;

    /// Queues the job behind every earlier one and returns its ticket.
    quint64 enqueue(Job job);
    /// The ticket of the last job queued; 0 before the first.
    quint64 lastTicket() const;
    std::shared_ptr<const StateWriteTickets> tickets() const { return m_pTickets; }
    /// Waits for every job queued so far, then runs their follow-ups.
    void waitForQueued();
    /// Runs every queued job, then joins the thread, within timeoutMs in all. False when
    /// the thread is still at work then.
    bool stop(unsigned long timeoutMs = ULONG_MAX);
    /// Runs the follow-ups of finished jobs, in their order.
    void runFollowUps();

Q_SIGNALS:
    /// From the writer's thread: a finished job left a follow-up.
    void followUpsReady();

protected:
    void work() override;

private:
    // Types of ours in the containers: the module then exports no instantiation of a
    // standard library template, which a host's same-named one could take the place of.
    struct QueuedJob
    {
        quint64 ticket = 0;
        Job job;
    };
    struct LeftFollowUp
    {
        FollowUp run;
    };

    bool TryQueue(quint64 &ticket, Job &job);
    bool TakeNext(QueuedJob &next);
    bool RunJob(quint64 ticket, const Job &job);

    const std::shared_ptr<StateWriteTickets> m_pTickets;
    // The queue and the follow-ups cross threads under this lock only.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QueuedJob> m_queue;
    std::deque<LeftFollowUp> m_followUps;
    quint64 m_nLastTicket = 0;
    bool m_bStopping = false;
    // The thread has taken its last job, or never ran: later jobs run on the caller's thread.
    bool m_bDrained = false;
    // Owner's thread only.
    bool m_bStopped = false;
};
