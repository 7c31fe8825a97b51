#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

/**
 * An HTTP server on 127.0.0.1 with a port chosen by the system that answers every
 * request with status 200 and the body last given to SetBody(), or with the stream last
 * given to SetStream(). It serves from threads of its own, so the code under test may
 * wait for it synchronously.
 */
class LoopbackReplyServer
{
public:
    /// A reply that goes out piece by piece, each after its delay.
    struct Stream
    {
        struct Piece
        {
            QByteArray data;
            int delayMs = 0;
        };

        int status = 200;
        /// Chunked encoding; otherwise a Content-Length of announcedLength, and the
        /// connection is closed when the pieces end short of it.
        bool chunked = true;
        qint64 announcedLength = 0;
        QList<Piece> pieces;
    };

    LoopbackReplyServer();
    ~LoopbackReplyServer();

    LoopbackReplyServer(const LoopbackReplyServer &) = delete;
    LoopbackReplyServer &operator=(const LoopbackReplyServer &) = delete;

    /// "http://127.0.0.1:<port>"; empty when the server could not start.
    QString BaseUrl() const;
    void SetBody(const QByteArray &body);
    void SetStream(const Stream &stream);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
