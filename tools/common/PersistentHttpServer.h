#pragma once

#include <atomic>
#include <chrono>

#include <httplib.h>

class ConnectionStream;

/**
 * An HTTP/1.1 server that reads each connection through one ConnectionStream for
 * all of its requests, so that requests a client pipelines are all answered, in
 * order, and whose keep-alive waits end as soon as it is stopped.
 *
 * The library's keep-alive count and timeout and its read and write timeouts apply.
 * Subclasses may rewrite each request's head before the library parses it, adjust
 * the parsed request before routing, and reach the connection from a handler, for
 * example to hang up. A stopped server is not started again.
 */
class PersistentHttpServer : public httplib::Server
{
public:
    PersistentHttpServer() = default;

    /// Stops accepting and wakes idle keep-alive waits. Hides the library's stop(),
    /// after which idle connections would wait out their keep-alive timeout.
    void stop();

    /// The connection whose request the calling thread serves; null outside a handler.
    static ConnectionStream *currentConnection();

protected:
    /// Called with each request's head read ahead, before the library parses it.
    virtual void onRequestHead(ConnectionStream &connection);
    /// Called with each parsed request before it is routed.
    virtual void prepareRequest(ConnectionStream &connection, httplib::Request &request);

private:
    bool process_and_close_socket(socket_t socket) override;
    bool serveConnection(ConnectionStream &connection);
    bool awaitRequest(const ConnectionStream &connection) const;
    std::chrono::milliseconds readTimeout() const;
    std::chrono::milliseconds writeTimeout() const;

    std::atomic<bool> m_stopping{false};
};
