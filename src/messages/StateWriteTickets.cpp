/*
 * Keeps only the last ticket marked done, so marking 5 also finishes 1 to 4, and wakes every
 * waiter to compare its own number.
 */
#include "messages/StateWriteTickets.h"

void StateWriteTickets::markDone(quint64 ticket)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_nDone = ticket;
    }
    m_done.notify_all();
}

bool StateWriteTickets::isDone(quint64 ticket) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_nDone >= ticket;
}

void StateWriteTickets::waitFor(quint64 ticket) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this, ticket] { return m_nDone >= ticket; });
}
