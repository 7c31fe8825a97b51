#pragma once

#include <functional>

#include <QByteArray>
#include <QtGlobal>

/**
 * Reads an HTTP/1.1 reply as its bytes arrive: the status line, the header fields, and a
 * body framed by Content-Length, by chunked transfer coding or by the end of the
 * connection. Interim 1xx replies are passed over. The body goes to the consumer piece by
 * piece, still in its content coding; nothing of it is kept here, and what the parser
 * holds of the head or of a chunk-size line is bounded (kMaxHeadBytes), so a server can
 * make it hold no more than that.
 */
class HttpReplyParser
{
public:
    enum class State { Head, Body, Done, Failed };

    /// Takes each piece of the body; returns false to stop reading.
    using BodyConsumer = std::function<bool(const char *data, qint64 size)>;

    /// The status line and header fields together, and the trailer section, may not be longer.
    static constexpr int kMaxHeadBytes = 64 * 1024;

    explicit HttpReplyParser(BodyConsumer consumer);

    /// Reads what arrived; returns the number of bytes taken, all of them unless the
    /// reply ended (Done, Failed) or the consumer stopped.
    qint64 feed(const char *data, qint64 size);
    /// The connection ended: a body that runs to the end of the connection is complete.
    void endOfInput();

    State state() const { return m_state; }
    /// The final status code, once the head is read; 0 before.
    int status() const { return m_nStatus; }
    /// The announced body length; -1 when none was announced.
    qint64 contentLength() const { return m_nContentLength; }
    /// The Content-Encoding field, lower case and trimmed; empty when absent.
    QByteArray contentEncoding() const { return m_baContentEncoding; }
    /// Why the reply could not be read, for the log; empty unless Failed.
    const char *failure() const { return m_pFailure; }
    /// True when the consumer refused a piece.
    bool consumerStopped() const { return m_bConsumerStopped; }

private:
    enum class Framing { Length, Chunked, UntilClose };
    enum class ChunkStep { Size, Data, DataEnd, Trailer };

    qint64 FeedHead(const char *data, qint64 size);
    bool TakeHead();
    bool TakeHeaderField(const QByteArray &line);
    void BeginBody();
    qint64 FeedBody(const char *data, qint64 size);
    qint64 FeedChunked(const char *data, qint64 size);
    qint64 FeedChunkLine(const char *data, qint64 size);
    void TakeChunkLine(const QByteArray &line);
    bool Deliver(const char *data, qint64 size);
    void Fail(const char *why);

    BodyConsumer m_consumer;
    State m_state = State::Head;
    // The head while it arrives, then the chunk-size or trailer line being read.
    QByteArray m_baLine;
    int m_nStatus = 0;
    qint64 m_nContentLength = -1;
    QByteArray m_baContentEncoding;
    QByteArray m_baTransferCoding;
    Framing m_framing = Framing::UntilClose;
    ChunkStep m_chunkStep = ChunkStep::Size;
    // Body bytes still to come: of the whole body (Length) or of the chunk (Chunked).
    qint64 m_nRemaining = 0;
    int m_nTrailerBytes = 0;
    const char *m_pFailure = "";
    bool m_bConsumerStopped = false;
};
