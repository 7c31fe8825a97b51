#include "LoopbackServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <QHash>

namespace mctest {

namespace {

const char kLoopbackHost[] = "127.0.0.1";
const char kAnyPath[] = "[\\s\\S]*";
const char kHeadEnd[] = "\r\n\r\n";
const char kEscapedQuestionMark[] = "%3F";
const QByteArray kContentTypeHeader = "Content-Type";

constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr size_t kReceiveChunk = 16 * 1024;
constexpr int kMaxRequestsPerConnection = 100;
constexpr std::chrono::milliseconds kIoTimeout{5000};
constexpr std::chrono::milliseconds kKeepAliveTimeout{5000};
constexpr std::chrono::milliseconds kWakeSlice{20};
constexpr std::chrono::milliseconds kStartTimeout{5000};

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

ScriptedReply notFoundReply()
{
    ScriptedReply reply;
    reply.status = 404;
    reply.contentType = "text/plain";
    return reply;
}

// The request line and header lines exactly as received; the server library
// decodes the path and files headers by name, which the tests must not see.
struct RawHead
{
    QByteArray method;
    QByteArray target;
    HeaderList headers;
};

RawHead parseRawHead(const QByteArray &head)
{
    RawHead raw;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return raw;
    const QByteArray requestLine = lines.first().trimmed();
    const int firstSpace = requestLine.indexOf(' ');
    const int secondSpace = requestLine.indexOf(' ', firstSpace + 1);
    if (firstSpace > 0 && secondSpace > firstSpace) {
        raw.method = requestLine.left(firstSpace);
        raw.target = requestLine.mid(firstSpace + 1, secondSpace - firstSpace - 1);
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        raw.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return raw;
}

bool waitFor(int socket, short events, std::chrono::milliseconds timeout)
{
    pollfd entry{socket, events, 0};
    int result = 0;
    do {
        result = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (result < 0 && errno == EINTR);
    return result > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
}

void addressOf(int socket, bool peer, std::string &ip, int &port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int result = peer ? ::getpeername(socket, reinterpret_cast<sockaddr *>(&address), &length)
                            : ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
    if (result != 0 || address.ss_family != AF_INET)
        return;
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
    ip = text;
    port = ntohs(v4->sin_port);
}

// One accepted connection. It reads ahead the whole request head so that the
// raw request line and header lines can be recorded, and hands the server
// library a request line whose query holds at most one '?': the library turns
// away a target with a second '?', which is legal in a query.
class ConnectionStream final : public httplib::Stream
{
public:
    explicit ConnectionStream(int socket) : m_socket(socket)
    {
#ifdef SO_NOSIGPIPE
        const int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif
    }

    bool is_readable() const override
    {
        return m_position < m_buffer.size() || waitFor(m_socket, POLLIN, kIoTimeout);
    }

    bool is_writable() const override
    {
        return !m_hungUp && waitFor(m_socket, POLLOUT, kIoTimeout);
    }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!m_headTaken)
            takeHead();
        if (m_position < m_buffer.size()) {
            const size_t count = std::min(size, m_buffer.size() - m_position);
            std::copy_n(m_buffer.data() + m_position, count, ptr);
            m_position += count;
            return static_cast<ssize_t>(count);
        }
        if (m_hungUp || !waitFor(m_socket, POLLIN, kIoTimeout))
            return -1;
        return receive(ptr, size);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t sent = 0;
        do {
            sent = ::send(m_socket, ptr, size, kSendFlags);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        addressOf(m_socket, true, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        addressOf(m_socket, false, ip, port);
    }

    socket_t socket() const override { return m_socket; }

    /// Forgets the previous request; bytes already read ahead stay for the next one.
    void beginRequest()
    {
        m_buffer.erase(0, m_position);
        m_position = 0;
        m_headTaken = false;
        m_head = {};
    }

    bool hasBufferedData() const { return m_position < m_buffer.size(); }
    const RawHead &head() const { return m_head; }

    /// True once the client has closed its side or the connection broke.
    bool peerHungUp() const
    {
        if (m_hungUp)
            return true;
        pollfd entry{m_socket, POLLIN, 0};
        if (::poll(&entry, 1, 0) <= 0)
            return false;
        if (entry.revents & (POLLHUP | POLLERR))
            return true;
        char probe = 0;
        const ssize_t peeked = ::recv(m_socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    /// Ends the connection without a reply; the library's later writes fail quietly.
    void hangUp()
    {
        m_hungUp = true;
        ::shutdown(m_socket, SHUT_RDWR);
    }

private:
    ssize_t receive(char *ptr, size_t size)
    {
        ssize_t received = 0;
        do {
            received = ::recv(m_socket, ptr, size, 0);
        } while (received < 0 && errno == EINTR);
        return received;
    }

    bool receiveMore()
    {
        if (!waitFor(m_socket, POLLIN, kIoTimeout))
            return false;
        char chunk[kReceiveChunk];
        const ssize_t received = receive(chunk, sizeof(chunk));
        if (received <= 0)
            return false;
        m_buffer.append(chunk, static_cast<size_t>(received));
        return true;
    }

    void takeHead()
    {
        m_headTaken = true;
        size_t end = std::string::npos;
        while ((end = m_buffer.find(kHeadEnd, m_position)) == std::string::npos
               && m_buffer.size() - m_position < kMaxRequestHead) {
            if (!receiveMore())
                return;
        }
        if (end == std::string::npos)
            return;
        m_head = parseRawHead(QByteArray(m_buffer.data() + m_position, static_cast<int>(end - m_position)));
        escapeExtraQuestionMarks();
    }

    void escapeExtraQuestionMarks()
    {
        const size_t lineEnd = m_buffer.find('\r', m_position);
        const size_t targetStart = m_buffer.find(' ', m_position);
        if (targetStart == std::string::npos || targetStart > lineEnd)
            return;
        const size_t targetEnd = m_buffer.find(' ', targetStart + 1);
        const size_t firstMark = m_buffer.find('?', targetStart);
        if (targetEnd == std::string::npos || targetEnd > lineEnd || firstMark >= targetEnd)
            return;
        std::string target = m_buffer.substr(firstMark + 1, targetEnd - firstMark - 1);
        for (size_t mark = target.find('?'); mark != std::string::npos; mark = target.find('?', mark))
            target.replace(mark, 1, kEscapedQuestionMark);
        m_buffer.replace(firstMark + 1, targetEnd - firstMark - 1, target);
    }

    const int m_socket;
    std::string m_buffer;
    size_t m_position = 0;
    bool m_headTaken = false;
    bool m_hungUp = false;
    RawHead m_head;
};

// The connection whose request the current thread is serving.
thread_local ConnectionStream *t_connection = nullptr;

RecordedRequest recordOf(const RawHead &head, const httplib::Request &request)
{
    RecordedRequest record;
    record.method = head.method;
    record.target = head.target;
    record.headers = head.headers;
    record.body = QByteArray(request.body.data(), static_cast<int>(request.body.size()));
    const int mark = record.target.indexOf('?');
    record.path = mark < 0 ? record.target : record.target.left(mark);
    record.query = mark < 0 ? QByteArray() : record.target.mid(mark + 1);
    return record;
}

} // namespace

struct LoopbackServer::Private
{
    class HttpServer;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    QHash<QByteArray, QList<ScriptedReply>> replies;
    ScriptedReply fallback = notFoundReply();
    QList<RecordedRequest> requests;

    std::unique_ptr<HttpServer> http;
    std::thread thread;
    quint16 port = 0;

    /// Sleeps up to timeout; true when the server is stopping.
    bool waitForStop(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return wake.wait_for(lock, timeout, [this] { return stopping.load(); });
    }

    ScriptedReply recordAndChoose(const RecordedRequest &record)
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.append(record);
        const auto queue = replies.find(record.path);
        if (queue == replies.end())
            return fallback;
        return queue->size() > 1 ? queue->takeFirst() : queue->first();
    }

    void serve(const httplib::Request &request, httplib::Response &response)
    {
        ConnectionStream *connection = t_connection;
        const ScriptedReply reply = recordAndChoose(recordOf(connection->head(), request));
        if (reply.neverAnswer) {
            holdUntilStopOrHangUp(*connection);
            connection->hangUp();
            return;
        }
        if (reply.delayMs > 0 && waitForStop(std::chrono::milliseconds(reply.delayMs))) {
            connection->hangUp();
            return;
        }
        answer(reply, response);
    }

    void holdUntilStopOrHangUp(const ConnectionStream &connection)
    {
        bool stopped = false;
        while (!stopped && !connection.peerHungUp())
            stopped = waitForStop(kWakeSlice);
    }

    void answer(const ScriptedReply &reply, httplib::Response &response)
    {
        response.status = reply.status;
        QByteArray contentType = reply.contentType;
        for (const auto &header : reply.headers) {
            if (header.first.compare(kContentTypeHeader, Qt::CaseInsensitive) == 0)
                contentType = header.second;
            else
                response.headers.emplace(header.first.toStdString(), header.second.toStdString());
        }
        if (reply.body.isEmpty() && !reply.closeMidBody) {
            if (!contentType.isEmpty())
                response.set_header(kContentTypeHeader.toStdString(), contentType.toStdString());
            return;
        }
        // A provider keeps the library from compressing the body and lets it go out slowly.
        const size_t announced = std::max<size_t>(reply.body.size(), 1);
        const size_t limit = reply.closeMidBody ? reply.body.size() / 2 : announced;
        response.set_content_provider(announced, contentType.toStdString(),
            [this, reply, limit](size_t offset, size_t, httplib::DataSink &sink) {
                return sendPiece(reply, limit, offset, sink);
            });
    }

    bool sendPiece(const ScriptedReply &reply, size_t limit, size_t offset, httplib::DataSink &sink)
    {
        if (offset >= limit)
            return false;
        if (offset > 0 && reply.chunkDelayMs > 0
            && waitForStop(std::chrono::milliseconds(reply.chunkDelayMs)))
            return false;
        const size_t remaining = limit - offset;
        const size_t piece = reply.bytesPerChunk > 0
            ? std::min(remaining, static_cast<size_t>(reply.bytesPerChunk))
            : remaining;
        return sink.write(reply.body.constData() + offset, piece);
    }
};

// Runs the library's request handling over ConnectionStream, with keep-alive
// waits that notice stop() at once.
class LoopbackServer::Private::HttpServer final : public httplib::Server
{
public:
    explicit HttpServer(Private &owner) : m_owner(owner)
    {
        new_task_queue = [] { return new httplib::ThreadPool(LoopbackServer::kMaxConnections); };
        const Handler handler = [this](const httplib::Request &request, httplib::Response &response) {
            m_owner.serve(request, response);
        };
        Get(kAnyPath, handler);
        Post(kAnyPath, handler);
        Put(kAnyPath, handler);
        Patch(kAnyPath, handler);
        Delete(kAnyPath, handler);
        Options(kAnyPath, handler);
        set_tcp_nodelay(true);
        // Only advertised in the Keep-Alive header; process_and_close_socket enforces them.
        set_keep_alive_max_count(kMaxRequestsPerConnection);
        set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kKeepAliveTimeout).count());
    }

private:
    bool process_and_close_socket(socket_t socket) override
    {
        bool ok = false;
        {
            ConnectionStream connection(socket);
            t_connection = &connection;
            for (int served = 0; served < kMaxRequestsPerConnection && awaitRequest(connection); ++served) {
                connection.beginRequest();
                bool closedByClient = false;
                const bool last = served + 1 == kMaxRequestsPerConnection || m_owner.stopping;
                ok = process_request(connection, last, closedByClient, [&connection](httplib::Request &request) {
                    // Scripted replies are sent whole, whatever range was asked for.
                    request.ranges.clear();
                    request.target = connection.head().target.toStdString();
                });
                if (!ok || closedByClient)
                    break;
            }
            t_connection = nullptr;
        }
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return ok;
    }

    bool awaitRequest(const ConnectionStream &connection) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kKeepAliveTimeout;
        while (!m_owner.stopping && std::chrono::steady_clock::now() < deadline) {
            if (connection.hasBufferedData() || waitFor(connection.socket(), POLLIN, kWakeSlice))
                return !m_owner.stopping;
        }
        return false;
    }

    Private &m_owner;
};

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

LoopbackServer::LoopbackServer() : d(std::make_unique<Private>()) {}

LoopbackServer::~LoopbackServer()
{
    stop();
}

bool LoopbackServer::start()
{
    if (d->http)
        return true;
    d->stopping = false;
    auto http = std::make_unique<Private::HttpServer>(*d);
    const int port = http->bind_to_any_port(kLoopbackHost);
    if (port <= 0)
        return false;
    d->http = std::move(http);
    d->port = static_cast<quint16>(port);
    Private::HttpServer *server = d->http.get();
    d->thread = std::thread([server] { server->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server->is_running()) {
        stop();
        return false;
    }
    return true;
}

void LoopbackServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    if (d->http)
        d->http->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->http.reset();
}

quint16 LoopbackServer::port() const
{
    return d->port;
}

QString LoopbackServer::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(QLatin1String(kLoopbackHost)).arg(d->port);
}

void LoopbackServer::setReply(const QByteArray &path, const ScriptedReply &reply)
{
    setReplies(path, {reply});
}

void LoopbackServer::setReplies(const QByteArray &path, const QList<ScriptedReply> &replies)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (replies.isEmpty())
        d->replies.remove(path);
    else
        d->replies.insert(path, replies);
}

void LoopbackServer::setFallback(const ScriptedReply &reply)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->fallback = reply;
}

void LoopbackServer::setFile(const QByteArray &path, const QByteArray &data, const QByteArray &contentType)
{
    ScriptedReply reply;
    reply.body = data;
    reply.contentType = contentType;
    setReply(path, reply);
}

QList<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

QList<RecordedRequest> LoopbackServer::requestsFor(const QByteArray &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<RecordedRequest> matching;
    for (const auto &request : d->requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int LoopbackServer::requestCount(const QByteArray &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return static_cast<int>(std::count_if(d->requests.cbegin(), d->requests.cend(),
        [&path](const RecordedRequest &request) { return request.path == path; }));
}

void LoopbackServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

} // namespace mctest
