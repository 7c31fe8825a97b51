/*
 * Reads and writes one socket for the HTTP library and keeps bytes read ahead in m_buffer, where
 * m_position marks how much is consumed. For each request, beginRequest() drops the consumed part,
 * readHead() collects bytes up to the blank line, and replaceHead() may swap the head before the
 * library's read() calls drain the buffer and then turn to the socket. The socket is shut down by
 * hangUp() but not closed here; that is left to the owner.
 */
#include "ConnectionStream.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kHeadEnd[] = "\r\n\r\n";
constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr size_t kReceiveChunk = 16 * 1024;

#ifdef MSG_NOSIGNAL
// Keeps a send on a broken connection from raising SIGPIPE, which by default ends the process. The
// constructor sets the socket option that does the same where the platform has it.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

bool waitFor(socket_t socket, short events, std::chrono::milliseconds timeout)
{
    pollfd entry{socket, events, 0};
    int result = 0;
    do {
        result = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (result < 0 && errno == EINTR);
    // A hang-up or error also counts as ready, so the next recv or send reports it instead of the
    // wait running out.
    return result > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
}

void addressOf(socket_t socket, bool peer, std::string &ip, int &port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int result = peer ? ::getpeername(socket, reinterpret_cast<sockaddr *>(&address), &length)
                            : ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
    // On failure, or for an address that is not IPv4, ip and port keep the caller's values.
    if (result != 0 || address.ss_family != AF_INET)
        return;
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
    ip = text;
    port = ntohs(v4->sin_port);
}

} // namespace

ConnectionStream::ConnectionStream(socket_t socket, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout)
    : m_socket(socket)
    , m_readTimeout(readTimeout)
    , m_writeTimeout(writeTimeout)
{
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif
}

bool ConnectionStream::is_readable() const
{
    return hasBufferedData() || waitFor(m_socket, POLLIN, m_readTimeout);
}

bool ConnectionStream::is_writable() const
{
    return !m_hungUp && waitFor(m_socket, POLLOUT, m_writeTimeout);
}

ssize_t ConnectionStream::read(char *ptr, size_t size)
{
    // Buffered bytes go out first and may be fewer than asked for: with 10 buffered and 100
    // wanted, this returns 10 without waiting.
    if (hasBufferedData()) {
        const size_t count = std::min(size, m_buffer.size() - m_position);
        std::copy_n(m_buffer.data() + m_position, count, ptr);
        m_position += count;
        return static_cast<ssize_t>(count);
    }
    if (m_hungUp || !waitFor(m_socket, POLLIN, m_readTimeout))
        return -1;
    return receive(ptr, size);
}

ssize_t ConnectionStream::write(const char *ptr, size_t size)
{
    if (!is_writable())
        return -1;
    ssize_t sent = 0;
    do {
        sent = ::send(m_socket, ptr, size, kSendFlags);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    addressOf(m_socket, true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    addressOf(m_socket, false, ip, port);
}

socket_t ConnectionStream::socket() const
{
    return m_socket;
}

void ConnectionStream::beginRequest()
{
    // With 500 bytes buffered and 300 consumed, the 200 left move to the front and start the next
    // request.
    m_buffer.erase(0, m_position);
    m_position = 0;
    m_head.clear();
    m_headLength = 0;
}

bool ConnectionStream::readHead()
{
    size_t end = std::string::npos;
    // Each round searches again from the start of the head, so a blank line split between two
    // receives is still found.
    while ((end = m_buffer.find(kHeadEnd, m_position)) == std::string::npos
           && m_buffer.size() - m_position < kMaxRequestHead) {
        // What did arrive stays in the buffer, where read() can still deliver it.
        if (!receiveMore())
            return false;
    }
    if (end == std::string::npos)
        return false;
    // The blank line is not counted, so replaceHead() leaves it in place behind the new text.
    m_headLength = end - m_position;
    m_head = m_buffer.substr(m_position, m_headLength);
    return true;
}

const std::string &ConnectionStream::head() const
{
    return m_head;
}

void ConnectionStream::replaceHead(const std::string &text)
{
    // Works only while m_position is still at the start of the head, so call it after readHead()
    // and before read(). The new length lets a second call replace the first replacement.
    m_buffer.replace(m_position, m_headLength, text);
    m_headLength = text.size();
}

bool ConnectionStream::hasBufferedData() const
{
    return m_position < m_buffer.size();
}

bool ConnectionStream::waitReadable(std::chrono::milliseconds timeout) const
{
    // Looks at the socket alone; bytes already in the buffer do not end this wait.
    return waitFor(m_socket, POLLIN, timeout);
}

bool ConnectionStream::peerHungUp() const
{
    if (m_hungUp)
        return true;
    pollfd entry{m_socket, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    if (entry.revents & (POLLHUP | POLLERR))
        return true;
    char probe = 0;
    // Peeking leaves the byte for a later read. Zero means the client closed its side; no data yet
    // means it is still there.
    const ssize_t peeked = ::recv(m_socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void ConnectionStream::hangUp()
{
    // The flag makes later writes fail at once, while the descriptor stays valid until the owner
    // closes it.
    m_hungUp = true;
    ::shutdown(m_socket, SHUT_RDWR);
}

ssize_t ConnectionStream::receive(char *ptr, size_t size)
{
    ssize_t received = 0;
    do {
        received = ::recv(m_socket, ptr, size, 0);
    } while (received < 0 && errno == EINTR);
    return received;
}

bool ConnectionStream::receiveMore()
{
    if (!waitFor(m_socket, POLLIN, m_readTimeout))
        return false;
    char chunk[kReceiveChunk];
    const ssize_t received = receive(chunk, sizeof(chunk));
    if (received <= 0)
        return false;
    m_buffer.append(chunk, static_cast<size_t>(received));
    return true;
}
