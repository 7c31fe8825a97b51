#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

/**
 * An HTTP server on 127.0.0.1 with a port chosen by the system that answers every
 * request with status 200 and the body last given to SetBody(). It serves from threads
 * of its own, so the code under test may wait for it synchronously.
 */
class LoopbackReplyServer
{
public:
    LoopbackReplyServer();
    ~LoopbackReplyServer();

    LoopbackReplyServer(const LoopbackReplyServer &) = delete;
    LoopbackReplyServer &operator=(const LoopbackReplyServer &) = delete;

    /// "http://127.0.0.1:<port>"; empty when the server could not start.
    QString BaseUrl() const;
    void SetBody(const QByteArray &body);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
