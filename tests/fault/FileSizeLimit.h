#pragma once

#include <sys/resource.h>

namespace mctest {

/**
 * Lowers this process's file size limit while it lives, as a full disk looks to a
 * writer: writes past the limit fail with EFBIG. SIGXFSZ, which would end the process,
 * is ignored meanwhile. The limit applies to every thread of the process.
 */
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_bActive; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_bActive = false;
};

} // namespace mctest
