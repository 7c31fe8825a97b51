#pragma once

#include <chrono>
#include <string>

#include <httplib.h>

/**
 * One accepted connection as the server library's stream, for all of its requests.
 *
 * The library's own stream lives for one request and drops what it has read ahead,
 * which loses requests a client pipelines in one write. This one keeps those bytes
 * for the next request. It can also read ahead a request's head, so that the server
 * can look at the raw request line and header lines, or rewrite them, before the
 * library parses them.
 */
class ConnectionStream final : public httplib::Stream
{
public:
    ConnectionStream(socket_t socket, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override;

    /// Forgets the previous request; bytes already read ahead stay for the next one.
    void beginRequest();
    /// Reads ahead to the end of the next request's head; false when no whole head came in time.
    bool readHead();
    /// The head read by readHead() as received: request line and header lines, without the blank line.
    const std::string &head() const;
    /// Puts text in place of the head that the library will parse; head() keeps what was received.
    void replaceHead(const std::string &text);

    bool hasBufferedData() const;
    /// Waits up to timeout for bytes from the client.
    bool waitReadable(std::chrono::milliseconds timeout) const;
    /// True once the client has closed its side or the connection broke.
    bool peerHungUp() const;
    /// Ends the connection without a reply; the library's later writes fail quietly.
    void hangUp();

private:
    ssize_t receive(char *ptr, size_t size);
    bool receiveMore();

    const socket_t m_socket;
    const std::chrono::milliseconds m_readTimeout;
    const std::chrono::milliseconds m_writeTimeout;
    std::string m_buffer;
    size_t m_position = 0;
    std::string m_head;
    size_t m_headLength = 0;
    bool m_hungUp = false;
};
