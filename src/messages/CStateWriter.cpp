#include "messages/CStateWriter.h"

#include "messages/StateWriteTickets.h"

CStateWriter::CStateWriter(QObject *parent)
    : CWorkerThread(parent)
    , m_pTickets(std::make_shared<StateWriteTickets>())
{
}

CStateWriter::~CStateWriter()
{
    // An owner that gave up waiting keeps the writer alive; here the thread is waited for.
    stop();
    join();
}

quint64 CStateWriter::enqueue(Job job)
{
    quint64 ticket = 0;
    if (!TryQueue(ticket, job)) {
        // Nobody drains the queue any more: written here, in the queue's order all the same.
        RunJob(ticket, job);
        runFollowUps();
        return ticket;
    }
    m_wake.notify_one();
    // Started with the first write: a manager whose window never closes has no thread.
    if (!m_bStopped && !isRunning())
        start();
    return ticket;
}

// Behind a thread that is still at work, even after a stop, in the queue's order; false,
// with the job left as it was, once the thread has taken its last one.
bool CStateWriter::TryQueue(quint64 &ticket, Job &job)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ticket = ++m_nLastTicket;
    if (m_bDrained)
        return false;
    m_queue.push_back({ticket, std::move(job)});
    return true;
}

quint64 CStateWriter::lastTicket() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLastTicket;
}

void CStateWriter::waitForQueued()
{
    m_pTickets->waitFor(lastTicket());
    runFollowUps();
}

bool CStateWriter::stop(unsigned long timeoutMs)
{
    if (m_bStopped)
        return join(0);
    m_bStopped = true;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        // Only this thread starts it, so a thread not running now never will.
        if (!isRunning())
            m_bDrained = true;
    }
    m_wake.notify_one();
    return join(timeoutMs);
}

void CStateWriter::runFollowUps()
{
    std::deque<LeftFollowUp> followUps;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        followUps.swap(m_followUps);
    }
    for (const LeftFollowUp &followUp : followUps)
        followUp.run();
}

void CStateWriter::work()
{
    QueuedJob next;
    while (TakeNext(next)) {
        if (RunJob(next.ticket, next.job))
            Q_EMIT followUpsReady();
        next = {};
    }
}

// False once stopping and nothing is left; the queue always drains first.
bool CStateWriter::TakeNext(QueuedJob &next)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
    if (m_queue.empty()) {
        m_bDrained = true;
        return false;
    }
    next = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

// True when the job left a follow-up; it is queued before the ticket is done.
bool CStateWriter::RunJob(quint64 ticket, const Job &job)
{
    FollowUp followUp = job();
    const bool left = bool(followUp);
    if (left) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_followUps.push_back({std::move(followUp)});
    }
    m_pTickets->markDone(ticket);
    return left;
}
