/*
 * Holds the thread that runs the job until open() sets the shared flag or the cap passes;
 * destruction opens it too.
 */
#include "WriterGate.h"

namespace mctest {

WriterGate::WriterGate(std::chrono::milliseconds cap)
    : m_cap(cap)
{
}

WriterGate::~WriterGate()
{
    open();
}

std::function<void()> WriterGate::job() const
{
    return [state = m_state, cap = m_cap] {
        std::unique_lock<std::mutex> lock(state->mutex);
        // A job that starts after open() passes at once.
        state->changed.wait_for(lock, cap, [&state] { return state->open; });
    };
}

void WriterGate::open()
{
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->open = true;
    }
    m_state->changed.notify_all();
}

} // namespace mctest
