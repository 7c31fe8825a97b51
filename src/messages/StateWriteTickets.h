#pragma once

#include <condition_variable>
#include <mutex>

#include <QtGlobal>

/**
 * How far the state writer got: each queued write has a ticket, numbered from 1 in the
 * order of the queue, and is marked done once it is on disk. A reader that must see the
 * writes queued before it waits for the last of their tickets, on its own thread.
 * Shared by the writer and every load that waits on it; any thread.
 */
class StateWriteTickets
{
public:
    /// Every ticket up to this one is done; called in ticket order.
    void markDone(quint64 ticket);
    /// Ticket 0, queued before anything was written, is always done.
    bool isDone(quint64 ticket) const;
    /// Returns once the ticket is done. Every queued write is run, none dropped, so it returns.
    void waitFor(quint64 ticket) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    quint64 m_nDone = 0;
};
