/*
 * Saves the process's file size limit and SIGXFSZ handler, lowers the limit and ignores the
 * signal, then restores both on destruction.
 */
#include "FileSizeLimit.h"

#include <csignal>

namespace mctest {

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
        return;
    // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    rlimit lowered = m_previous;
    lowered.rlim_cur = bytes;
    m_bActive = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (m_bActive)
        setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
}

} // namespace mctest
