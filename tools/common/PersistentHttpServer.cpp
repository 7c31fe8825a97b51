/*
 * Serves each accepted socket through a single ConnectionStream until the request limit, a
 * timeout, a failure, the client or stop() ends it. process_and_close_socket() holds the stream
 * and closes the socket, serveConnection() loops over the requests, and awaitRequest() waits
 * between them. The hooks run inside that loop: onRequestHead() before the library parses,
 * prepareRequest() after.
 */
#include "PersistentHttpServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include "ConnectionStream.h"

namespace {

// How often a keep-alive wait looks whether the server is stopping.
constexpr std::chrono::milliseconds kWakeSlice{20};

// One pointer per thread, set while that thread serves a connection, so a handler can find its own
// stream.
thread_local ConnectionStream *t_connection = nullptr;

std::chrono::milliseconds durationOf(time_t seconds, time_t microseconds)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(seconds)
                                                                 + std::chrono::microseconds(microseconds));
}

} // namespace

void PersistentHttpServer::stop()
{
    m_stopping = true;
    httplib::Server::stop();
}

ConnectionStream *PersistentHttpServer::currentConnection()
{
    return t_connection;
}

void PersistentHttpServer::onRequestHead(ConnectionStream &) {}

void PersistentHttpServer::prepareRequest(ConnectionStream &, httplib::Request &) {}

bool PersistentHttpServer::process_and_close_socket(socket_t socket)
{
    bool ok = false;
    {
        // The inner block ends the stream's life before the socket under it is closed.
        ConnectionStream connection(socket, readTimeout(), writeTimeout());
        t_connection = &connection;
        ok = serveConnection(connection);
        t_connection = nullptr;
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return ok;
}

bool PersistentHttpServer::serveConnection(ConnectionStream &connection)
{
    bool ok = false;
    for (size_t served = 0; served < keep_alive_max_count_ && awaitRequest(connection); ++served) {
        connection.beginRequest();
        // A head that does not come whole is left to the library, which turns it away.
        if (connection.readHead())
            onRequestHead(connection);
        bool closedByClient = false;
        // Tells the library that the connection closes after this reply. With a limit of 5, that
        // is the request where served is 4.
        const bool last = served + 1 == keep_alive_max_count_ || m_stopping;
        ok = process_request(connection, last, closedByClient,
                             [this, &connection](httplib::Request &request) { prepareRequest(connection, request); });
        if (!ok || closedByClient)
            break;
    }
    return ok;
}

bool PersistentHttpServer::awaitRequest(const ConnectionStream &connection) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (!m_stopping && std::chrono::steady_clock::now() < deadline) {
        // The buffer is checked first, because a pipelined request already read ahead would not
        // make the socket readable again.
        if (connection.hasBufferedData() || connection.waitReadable(kWakeSlice))
            return !m_stopping;
    }
    return false;
}

std::chrono::milliseconds PersistentHttpServer::readTimeout() const
{
    return durationOf(read_timeout_sec_, read_timeout_usec_);
}

std::chrono::milliseconds PersistentHttpServer::writeTimeout() const
{
    return durationOf(write_timeout_sec_, write_timeout_usec_);
}
