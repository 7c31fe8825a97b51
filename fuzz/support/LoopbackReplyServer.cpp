/*
 * Holds one reply, a plain body or a scripted stream, behind a mutex: the setters replace it, and
 * one handler, run on the server library's threads, turns it into the response to a GET or POST.
 * The constructor registers the handler and binds before it starts the listening thread, so the
 * port is already settled when construction ends. The stream providers run after the handler has
 * returned and the lock is released, so each holds its own share of the stream.
 */
#include "LoopbackReplyServer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace {
const char kHost[] = "127.0.0.1";
const char kContentType[] = "application/json";
// Not a type the server library compresses, so every piece goes out as it is written.
const char kStreamContentType[] = "application/octet-stream";

using Stream = LoopbackReplyServer::Stream;

void Pause(int delayMs)
{
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
}

void AnswerChunked(const std::shared_ptr<const Stream> &stream, httplib::Response &response)
{
    response.set_chunked_content_provider(kStreamContentType, [stream](size_t, httplib::DataSink &sink) {
        for (const Stream::Piece &piece : stream->pieces) {
            Pause(piece.delayMs);
            // An empty piece still waits out its delay but writes nothing: a zero-length chunk
            // would mark the end of a chunked body.
            if (!piece.data.isEmpty() && !sink.write(piece.data.constData(), size_t(piece.data.size())))
                return false;
        }
        sink.done();
        return true;
    });
}

// Pieces past the announced length are cut; pieces short of it end in a closed connection.
void AnswerWithLength(const std::shared_ptr<const Stream> &stream, httplib::Response &response)
{
    // Zero or less becomes 1, so a stream without data ends short (0 of 1 sent) and the provider
    // returns false.
    const size_t length = size_t(std::max<qint64>(stream->announcedLength, 1));
    response.set_content_provider(length, kStreamContentType, [stream, length](size_t, size_t, httplib::DataSink &sink) {
        size_t sent = 0;
        for (const Stream::Piece &piece : stream->pieces) {
            Pause(piece.delayMs);
            // With length 5 and pieces of 3 and 4 bytes, 3 and then 2 go out; later pieces only
            // wait. The subtraction cannot wrap, as sent never passes length.
            const size_t part = std::min(size_t(piece.data.size()), length - sent);
            if (part > 0 && !sink.write(piece.data.constData(), part))
                return false;
            sent += part;
        }
        return sent == length;
    });
}
}

struct LoopbackReplyServer::Private
{
    httplib::Server server;
    std::thread thread;
    int port = -1;
    std::mutex mutex;
    std::string body;
    std::shared_ptr<const Stream> stream;
};

LoopbackReplyServer::LoopbackReplyServer()
    : d(std::make_unique<Private>())
{
    const auto answer = [this](const httplib::Request &, httplib::Response &response) {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->stream) {
            response.set_content(d->body, kContentType);
            return;
        }
        response.status = d->stream->status;
        if (d->stream->chunked)
            AnswerChunked(d->stream, response);
        else
            AnswerWithLength(d->stream, response);
    };
    d->server.Get(".*", answer);
    d->server.Post(".*", answer);
    d->port = d->server.bind_to_any_port(kHost);
    if (d->port > 0)
        d->thread = std::thread([this] { d->server.listen_after_bind(); });
}

LoopbackReplyServer::~LoopbackReplyServer()
{
    // listen_after_bind() blocks its thread until the server stops, so stop() comes before join().
    // After a failed bind there is no thread to join.
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

QString LoopbackReplyServer::BaseUrl() const
{
    return d->port > 0 ? QStringLiteral("http://%1:%2").arg(QLatin1String(kHost)).arg(d->port) : QString();
}

void LoopbackReplyServer::SetBody(const QByteArray &body)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->body.assign(body.constData(), size_t(body.size()));
    d->stream.reset();
}

void LoopbackReplyServer::SetStream(const Stream &stream)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A new object replaces the old one instead of changing it, so a reply still going out keeps
    // its own pieces.
    d->stream = std::make_shared<const Stream>(stream);
}
