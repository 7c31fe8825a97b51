/*
 * A small HTTP server on its own thread that ends connections in a chosen way. start() binds a
 * loopback port and launches serve(), which takes one connection at a time, reads the request,
 * sends the bytes set by setReply() and then resets or closes. The reply is shared between threads
 * under a mutex, the counter and stop flag are atomics. fullReply() and halfReply() build bytes
 * suited to the orderly and the broken ending.
 */
#include "ResetServer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mctest {

namespace {
// The listener is polled in slices so that serve() looks at the stop flag again within about 20 ms
// while no client connects.
constexpr int kPollSliceMs = 20;
constexpr int kReadTimeoutMs = 5000;
// Lets the bytes reach the client before the reset, so the reset lands mid-body.
constexpr std::chrono::milliseconds kBeforeReset{30};
const QByteArray kHeadEnd = "\r\n\r\n";
const QByteArray kContentLength = "content-length:";

bool waitReadable(int fd, int timeoutMs)
{
    pollfd entry{fd, POLLIN, 0};
    // An error or hang-up on the descriptor also counts as readable, and the caller's next call on
    // it finds out. A timeout and a failed poll both give false.
    return ::poll(&entry, 1, timeoutMs) > 0;
}

// Body length from the head, or 0 without such a line. For "Content-Length: 5\r\n", at is 0 and
// end is 17, so mid(15, 2) yields " 5" and the result is 5. The search runs on a lower-case copy
// because header names ignore case.
int announcedLength(const QByteArray &head)
{
    const int at = head.toLower().indexOf(kContentLength);
    if (at < 0)
        return 0;
    const int end = head.indexOf('\r', at);
    return head.mid(at + kContentLength.size(), end - at - kContentLength.size()).trimmed().toInt();
}

// The whole request, head and body, so that the reset is not caused by unread input.
void readRequest(int fd)
{
    QByteArray received;
    char buffer[4096];
    while (waitReadable(fd, kReadTimeoutMs)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        received.append(buffer, int(n));
        const int headEnd = received.indexOf(kHeadEnd);
        // The two extra bytes keep the "\r\n" of the last header line, which announcedLength()
        // needs to find the end of the value. A request is complete at head, blank line and
        // announced body together.
        if (headEnd >= 0 && received.size() >= headEnd + kHeadEnd.size() + announcedLength(received.left(headEnd + 2)))
            return;
    }
}

QByteArray headFor(const QByteArray &body, const QByteArray &extraLines)
{
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n") + extraLines
        + QByteArrayLiteral("Content-Length: ") + QByteArray::number(body.size()) + kHeadEnd;
}

void resetConnection(int fd)
{
    // Lingering switched on with a time of zero makes close() drop the connection with a RST
    // instead of the usual FIN.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}
} // namespace

struct ResetServer::Private
{
    int listener = -1;
    quint16 port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> requests{0};
    mutable std::mutex mutex;
    QByteArray bytes;
    bool reset = true;

    void serve()
    {
        while (!stopping) {
            if (!waitReadable(listener, kPollSliceMs))
                continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            readRequest(fd);
            // Counted after the request is read and before the reply goes out, so a client that
            // has received reply bytes finds its request in requestCount().
            ++requests;
            bool reset = true;
            const QByteArray bytes = currentReply(&reset);
            if (!bytes.isEmpty())
                ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            if (reset) {
                // With no bytes to deliver there is nothing to wait for, and the reset follows the
                // request at once.
                if (!bytes.isEmpty())
                    std::this_thread::sleep_for(kBeforeReset);
                resetConnection(fd);
            } else {
                ::shutdown(fd, SHUT_WR);
                ::close(fd);
            }
        }
    }

    // Takes bytes and flag under one lock, so a reply is not paired with the ending of another.
    // Sending then works on the copy, and setReply() is not held up by a slow client.
    QByteArray currentReply(bool *resetAfter) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        *resetAfter = reset;
        return bytes;
    }
};

ResetServer::ResetServer() : d(std::make_unique<Private>()) {}

ResetServer::~ResetServer()
{
    stop();
}

void ResetServer::setReply(const QByteArray &bytes, bool reset)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->bytes = bytes;
    d->reset = reset;
}

bool ResetServer::start()
{
    d->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (d->listener < 0)
        return false;
    // The port stays zero, which lets the kernel pick a free one; getsockname() then reads it back
    // for baseUrl().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(d->listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(d->listener, SOMAXCONN) != 0
        || ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        stop();
        return false;
    }
    d->port = ntohs(address.sin_port);
    d->stopping = false;
    // The thread starts last, when listener, port and stop flag are set, because serve() uses the
    // listener without a lock.
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

// Joins before closing, so the thread does not poll a descriptor that is closed or already reused.
// A thread waiting for request bytes returns only after its read timeout. start() also uses this
// to clean up when no thread exists yet, hence the joinable() test.
void ResetServer::stop()
{
    d->stopping = true;
    if (d->thread.joinable())
        d->thread.join();
    if (d->listener >= 0)
        ::close(d->listener);
    d->listener = -1;
}

QString ResetServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

int ResetServer::requestCount() const
{
    return d->requests;
}

QByteArray ResetServer::fullReply(const QByteArray &body)
{
    return headFor(body, "Connection: close\r\n") + body;
}

QByteArray ResetServer::halfReply(const QByteArray &body)
{
    // A body of 5 bytes is announced as 5 but only 2 are sent, so the client is still waiting for
    // the rest when the connection ends.
    return headFor(body, QByteArray()) + body.left(body.size() / 2);
}

} // namespace mctest
