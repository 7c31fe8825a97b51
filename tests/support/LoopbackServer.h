#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace mctest {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

/// What the server answers to one request.
struct ScriptedReply
{
    /// A piece of a reply that goes out piece by piece.
    struct Piece
    {
        QByteArray data;
        /// Wait this long before sending it.
        int delayMs = 0;
    };

    int status = 200;
    /// Extra response headers. Content-Type and Content-Length come from
    /// contentType and body; a Content-Type given here replaces contentType.
    HeaderList headers;
    QByteArray body;
    QByteArray contentType = "application/json";
    /// Wait this long before answering.
    int delayMs = 0;
    /// Read the request, then send nothing until the server stops or the client hangs up.
    bool neverAnswer = false;
    /// Announce the full Content-Length, send about half of the body, then close.
    bool closeMidBody = false;
    /// When > 0 the body goes out in pieces of this many bytes, chunkDelayMs apart.
    int bytesPerChunk = 0;
    int chunkDelayMs = 0;
    /// Send the body again and again in chunked encoding, without end, until the client
    /// hangs up or the server stops; bytesPerChunk and chunkDelayMs pace it as above.
    bool endless = false;
    /// When not empty, these go out in place of body, each after its delay: one chunk each
    /// when chunked, otherwise under a Content-Length of announcedLength (the pieces' total
    /// when negative, at least 1), cut there, the connection closed when they end short of it.
    QList<Piece> pieces;
    bool chunked = false;
    qint64 announcedLength = -1;

    /// An endless chunked reply as fast as the connection takes it, in pieces of the body.
    static ScriptedReply endlessChunks(const QByteArray &piece, const QByteArray &contentType);
    /// An endless chunked reply of one byte of piece every intervalMs.
    static ScriptedReply trickle(const QByteArray &piece, int intervalMs, const QByteArray &contentType);
};

/// One request as the client sent it.
struct RecordedRequest
{
    QByteArray method;
    /// Raw path, not percent-decoded.
    QByteArray path;
    /// Raw query without the '?', byte for byte as sent; empty when there was none.
    QByteArray query;
    /// Raw request target as it stood in the request line.
    QByteArray target;
    /// Header lines in the order sent, names as sent.
    HeaderList headers;
    /// Body after transfer decoding.
    QByteArray body;

    /// Value of the first header of that name, compared case-insensitively; empty if absent.
    QByteArray header(const QByteArray &name) const;
};

/**
 * A scripted HTTP/1.1 server on 127.0.0.1 with a port chosen by the system.
 *
 * It serves from a thread of its own, so the code under test may call it from the
 * GUI thread or from worker threads while the test thread scripts replies and
 * reads the record. Every public function is thread-safe. Replies are chosen by
 * exact match of the raw path, whatever the method; unknown paths get 404 with an empty body.
 */
class LoopbackServer
{
public:
    /// Connections served at the same time; further ones wait for a free slot.
    static constexpr int kMaxConnections = 16;

    LoopbackServer();
    ~LoopbackServer();

    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    /// Binds and starts serving; true when running. Starting again after stop() gives a new port.
    bool start();
    /// Wakes waiting replies, closes every connection and joins the serving threads. Idempotent.
    void stop();

    quint16 port() const;
    /// "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void setReply(const QByteArray &path, const ScriptedReply &reply);
    /// Each request on path takes the next reply; the last one repeats. An empty list removes the path.
    void setReplies(const QByteArray &path, const QList<ScriptedReply> &replies);
    /// A 200 reply carrying data.
    void setFile(const QByteArray &path, const QByteArray &data, const QByteArray &contentType);

    /// Whether requests are recorded (the default). A fuzz target that sends millions of
    /// requests turns it off, so that its memory stays flat.
    void setRecording(bool on);

    /// Requests in order of arrival; a request is recorded before any scripted delay.
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsFor(const QByteArray &path) const;
    int requestCount(const QByteArray &path) const;
    void clearRequests();

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace mctest
