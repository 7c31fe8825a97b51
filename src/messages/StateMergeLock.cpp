#include "messages/StateMergeLock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include "config/DiagnosticLog.h"
#include "messages/StateFilePlace.h"

namespace {
constexpr int kPollIntervalMs = 10;

// A regular file of ours with no other name: what the lock file must be once open.
bool isOwnFile(int fd)
{
    struct stat info{};
    if (::fstat(fd, &info) != 0)
        return false;
    const uid_t self = ::geteuid();
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && (self == 0 || info.st_uid == self);
}

void warnNotTaken(const QString &path, const char *why)
{
    mcWarning() << "message center: the state file's lock could not be taken, writing without it:" << path << why;
}

// -1 with errno when the lock file cannot be opened as a file of ours.
int openLockFile(const QString &path)
{
    // Never follows a link, never waits for a FIFO's other end, never becomes a terminal.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0 || isOwnFile(fd))
        return fd;
    // Swapped in since it was looked at.
    ::close(fd);
    errno = EPERM;
    return -1;
}
} // namespace

StateMergeLock::~StateMergeLock()
{
    // Closing the last descriptor releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool StateMergeLock::tryLock(const QString &path, int waitMs)
{
    if (m_fd >= 0)
        return true;
    if (!StateFilePlace::MoveAsideIfForeign(path)) {
        warnNotTaken(path, "something else is in its place");
        return false;
    }
    const int fd = openLockFile(path);
    if (fd < 0) {
        warnNotTaken(path, std::strerror(errno));
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            warnNotTaken(path, std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (waited.elapsed() >= waitMs) {
            warnNotTaken(path, "another process holds it");
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
    }
    m_fd = fd;
    return true;
}
