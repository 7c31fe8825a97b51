#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace mctest {

/**
 * A listener on 127.0.0.1 that reads one request per connection, sends scripted bytes
 * and then resets the connection (an abortive close, so the client sees a TCP RST
 * rather than an orderly end of stream), or closes it in order.
 */
class ResetServer
{
public:
    ResetServer();
    ~ResetServer();

    ResetServer(const ResetServer &) = delete;
    ResetServer &operator=(const ResetServer &) = delete;

    /// What goes out to each request; then the connection is reset, or closed in order
    /// when reset is false. Empty bytes with reset: reset right after the request.
    void setReply(const QByteArray &bytes, bool reset);
    bool start();
    /// Closes the listener and joins the serving thread. Idempotent.
    void stop();
    QString baseUrl() const;
    int requestCount() const;

    /// A whole 200 reply carrying body, for an orderly close.
    static QByteArray fullReply(const QByteArray &body);
    /// A 200 head announcing body in full, followed by the first half of body.
    static QByteArray halfReply(const QByteArray &body);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace mctest
