#include "messages/CStateWriter.h"

#include "messages/StateWriteTickets.h"

CStateWriter::CStateWriter(QObject *parent)
    : QThread(parent)
    , m_pTickets(std::make_shared<StateWriteTickets>())
{
}

CStateWriter::~CStateWriter()
{
    stop();
}

quint64 CStateWriter::enqueue(Job job)
{
    if (m_bStopped) {
        // Nobody drains the queue any more: written here, in the queue's order all the same.
        quint64 ticket = 0;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ticket = ++m_nLastTicket;
        }
        RunJob(ticket, job);
        runFollowUps();
        return ticket;
    }
    quint64 ticket = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ticket = ++m_nLastTicket;
        m_queue.push_back({ticket, std::move(job)});
    }
    m_wake.notify_one();
    // Started with the first write: a manager whose window never closes has no thread.
    if (!isRunning())
        start();
    return ticket;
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

void CStateWriter::stop()
{
    if (m_bStopped)
        return;
    m_bStopped = true;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_wake.notify_one();
    wait();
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

void CStateWriter::run()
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
    if (m_queue.empty())
        return false;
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
