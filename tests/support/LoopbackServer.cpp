#include "LoopbackServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include <QHash>

#include "ConnectionStream.h"
#include "PersistentHttpServer.h"

namespace mctest {

namespace {

const char kLoopbackHost[] = "127.0.0.1";
const char kAnyPath[] = "[\\s\\S]*";
const char kEscapedQuestionMark[] = "%3F";
const QByteArray kContentTypeHeader = "Content-Type";

constexpr int kMaxRequestsPerConnection = 100;
constexpr std::chrono::milliseconds kIoTimeout{5000};
constexpr std::chrono::seconds kKeepAliveTimeout{5};
// A client hanging up does not signal the condition variable, so a withheld reply looks for it at
// this interval.
constexpr std::chrono::milliseconds kWakeSlice{20};
constexpr std::chrono::milliseconds kStartTimeout{5000};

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

// Splits at line feeds and trims each line, which drops the carriage returns. For "GET /msg?pid=1
// HTTP/1.1" the spaces are at 3 and 14, so the target is the 10 bytes from index 4. Without two
// separate spaces method and target stay empty, while header lines are still read.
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

// The server library turns away a target with a second '?', which is legal in a
// query: hand it a request line whose query holds at most one.
std::string escapeExtraQuestionMarks(std::string head)
{
    // Confines the search to the first line, since a '?' in a header value must stay as it is.
    const size_t lineEnd = std::min(head.find('\r'), head.size());
    const size_t targetStart = head.find(' ');
    if (targetStart >= lineEnd)
        return head;
    const size_t targetEnd = head.find(' ', targetStart + 1);
    const size_t firstMark = head.find('?', targetStart);
    if (targetEnd >= lineEnd || firstMark >= targetEnd)
        return head;
    std::string query = head.substr(firstMark + 1, targetEnd - firstMark - 1);
    // For "GET /a?b?c HTTP/1.1" the query "b?c" becomes "b%3Fc". The search resumes at the
    // replacement, which holds no '?', so the loop ends.
    for (size_t mark = query.find('?'); mark != std::string::npos; mark = query.find('?', mark))
        query.replace(mark, 1, kEscapedQuestionMark);
    head.replace(firstMark + 1, targetEnd - firstMark - 1, query);
    return head;
}

RawHead rawHeadOf(const ConnectionStream &connection)
{
    const std::string &head = connection.head();
    return parseRawHead(QByteArray(head.data(), static_cast<int>(head.size())));
}

// Takes method, target and headers from the raw head and just the body from the library's request.
// "/update?pid=1" gives path "/update", the key for choosing a reply, and query "pid=1".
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
    bool recording = true;
    QHash<QByteArray, QList<ScriptedReply>> replies;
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
        if (recording)
            requests.append(record);
        const auto queue = replies.find(record.path);
        if (queue == replies.end())
            return notFoundReply();
        return queue->size() > 1 ? queue->takeFirst() : queue->first();
    }

    void serve(const httplib::Request &request, httplib::Response &response)
    {
        ConnectionStream *connection = PersistentHttpServer::currentConnection();
        const ScriptedReply reply = recordAndChoose(recordOf(rawHeadOf(*connection), request));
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
        if (reply.endless) {
            answerEndlessly(reply, contentType, response);
            return;
        }
        if (!reply.pieces.isEmpty()) {
            answerInPieces(reply, contentType, response);
            return;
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

    void answerEndlessly(const ScriptedReply &reply, const QByteArray &contentType, httplib::Response &response)
    {
        // An empty body would make the loop spin without sending anything.
        const QByteArray body = reply.body.isEmpty() ? QByteArray(" ") : reply.body;
        const size_t piece = reply.bytesPerChunk > 0 ? static_cast<size_t>(reply.bytesPerChunk) : body.size();
        const int delayMs = reply.chunkDelayMs;
        response.set_chunked_content_provider(contentType.toStdString(),
            [this, body, piece, delayMs](size_t offset, httplib::DataSink &sink) {
                if (offset > 0 && delayMs > 0 && waitForStop(std::chrono::milliseconds(delayMs)))
                    return false;
                // Without a delay the wait above is skipped, so this check lets stop() end a
                // full-speed reply.
                if (stopping)
                    return false;
                // A piece does not run past the end of the body: with "abcde" and pieces of 2 the
                // lengths are 2, 2 and 1, and offset 5 starts over at 0.
                const size_t start = offset % static_cast<size_t>(body.size());
                const size_t length = std::min(piece, static_cast<size_t>(body.size()) - start);
                // A failed write is the client hanging up; the library then ends the reply.
                return sink.write(body.constData() + start, length);
            });
    }

    void answerInPieces(const ScriptedReply &reply, const QByteArray &contentType, httplib::Response &response)
    {
        const QList<ScriptedReply::Piece> pieces = reply.pieces;
        if (reply.chunked) {
            response.set_chunked_content_provider(contentType.toStdString(),
                [this, pieces](size_t, httplib::DataSink &sink) {
                    size_t sent = 0;
                    if (!sendPieces(pieces, std::numeric_limits<size_t>::max(), sink, sent))
                        return false;
                    sink.done();
                    return true;
                });
            return;
        }
        qint64 total = 0;
        for (const ScriptedReply::Piece &piece : pieces)
            total += piece.data.size();
        // Under a length of 0 the server library would send no body at all.
        const qint64 announced = reply.announcedLength < 0 ? total : reply.announcedLength;
        const size_t length = static_cast<size_t>(std::max<qint64>(announced, 1));
        response.set_content_provider(length, contentType.toStdString(),
            [this, pieces, length](size_t, size_t, httplib::DataSink &sink) {
                size_t sent = 0;
                return sendPieces(pieces, length, sink, sent) && sent == length;
            });
    }

    /// Sends the pieces, each after its delay, up to limit bytes in all; false when the
    /// server stops or the client hangs up.
    bool sendPieces(const QList<ScriptedReply::Piece> &pieces, size_t limit, httplib::DataSink &sink, size_t &sent)
    {
        for (const ScriptedReply::Piece &piece : pieces) {
            if (piece.delayMs > 0 && waitForStop(std::chrono::milliseconds(piece.delayMs)))
                return false;
            // An empty write would end a chunked reply.
            const size_t part = std::min(static_cast<size_t>(piece.data.size()), limit - sent);
            if (part > 0 && !sink.write(piece.data.constData(), part))
                return false;
            sent += part;
        }
        return true;
    }

    // Sends one piece per call, starting at the count of bytes already sent. For a reply to be cut
    // short the limit lies below the announced length: with limit 5 and pieces of 2 it sends 2, 2
    // and 1 bytes, then returns false to give up the reply.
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

// Answers every request with the scripted replies, from the raw request line.
class LoopbackServer::Private::HttpServer final : public PersistentHttpServer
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
        set_keep_alive_max_count(kMaxRequestsPerConnection);
        set_keep_alive_timeout(kKeepAliveTimeout.count());
        set_read_timeout(kIoTimeout);
        set_write_timeout(kIoTimeout);
    }

private:
    void onRequestHead(ConnectionStream &connection) override
    {
        connection.replaceHead(escapeExtraQuestionMarks(connection.head()));
    }

    void prepareRequest(ConnectionStream &connection, httplib::Request &request) override
    {
        // Scripted replies are sent whole, whatever range was asked for.
        request.ranges.clear();
        // Replies go out as scripted: the library would gzip an endless one and hold back
        // the bytes of a trickle in its compressor.
        request.headers.erase("Accept-Encoding");
        request.target = rawHeadOf(connection).target.toStdString();
    }

    Private &m_owner;
};

ScriptedReply ScriptedReply::endlessChunks(const QByteArray &piece, const QByteArray &contentType)
{
    ScriptedReply reply;
    reply.body = piece;
    reply.contentType = contentType;
    reply.endless = true;
    return reply;
}

// The wait comes before each piece except the first: with "ab" and 50 ms, "a" goes out at once,
// "b" 50 ms later, then "a" again.
ScriptedReply ScriptedReply::trickle(const QByteArray &piece, int intervalMs, const QByteArray &contentType)
{
    ScriptedReply reply = endlessChunks(piece, contentType);
    reply.bytesPerChunk = 1;
    reply.chunkDelayMs = intervalMs;
    return reply;
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

LoopbackServer::LoopbackServer() : d(std::make_unique<Private>()) {}

// The thread must be joined before Private goes away, since destroying a joinable std::thread
// terminates the process.
LoopbackServer::~LoopbackServer()
{
    stop();
}

bool LoopbackServer::start()
{
    if (d->http)
        return true;
    // Still set after an earlier stop(), when it would cut off delayed and endless replies at
    // once.
    d->stopping = false;
    auto http = std::make_unique<Private::HttpServer>(*d);
    // Binding here and not in the thread makes the port known, and a failure reportable, before
    // anything runs.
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

// The flag and wake-up come first: the accept loop waits for its workers when it ends, so one
// asleep in a delay would hold up the join. The server is destroyed last, because the thread uses
// it through a raw pointer.
void LoopbackServer::stop()
{
    {
        // Holding the mutex keeps the flag from changing between a waiter's check and its sleep,
        // where the notification would be lost.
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

// Gives 0 before the first successful start(); after stop() the last port remains.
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

// The key is the path without its query, as in "/msg"; replies still queued for it are replaced.
void LoopbackServer::setReplies(const QByteArray &path, const QList<ScriptedReply> &replies)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (replies.isEmpty())
        d->replies.remove(path);
    else
        d->replies.insert(path, replies);
}

void LoopbackServer::setFile(const QByteArray &path, const QByteArray &data, const QByteArray &contentType)
{
    ScriptedReply reply;
    reply.body = data;
    reply.contentType = contentType;
    setReply(path, reply);
}

void LoopbackServer::setRecording(bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->recording = on;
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

// Forgets the record alone; scripted replies stay, as does the progress through their lists.
void LoopbackServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

} // namespace mctest
