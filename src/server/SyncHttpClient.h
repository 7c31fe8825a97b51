#pragma once

#include <mutex>

#include <QByteArray>
#include <QNetworkReply>

#include "server/BoundedReply.h"

class QNetworkRequest;
class SocketHttpRequest;

/**
 * Blocking HTTP for a worker thread: each request runs over a socket of its own
 * (SocketHttpRequest) in an event loop of the calling thread, held to the limits of its
 * reply kind. abort() may be called from any thread and ends the running request and
 * every later one at once.
 */
class SyncHttpClient
{
public:
    struct Reply
    {
        /// NoError only when the reply completed within its limits.
        QNetworkReply::NetworkError error = QNetworkReply::OperationCanceledError;
        BoundedReply::End end = BoundedReply::End::Cancelled;
        QByteArray body;
    };

    Reply get(const QNetworkRequest &request, BoundedReply::Kind kind);
    Reply post(const QNetworkRequest &request, const QByteArray &body, BoundedReply::Kind kind);
    void abort();
    bool isAborted() const;

private:
    Reply execute(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
                  BoundedReply::Kind kind);
    void track(SocketHttpRequest *request);

    // A standard mutex rather than QMutex: ThreadSanitizer sees its ordering, not QMutex's.
    mutable std::mutex m_mutex;
    SocketHttpRequest *m_pCurrent = nullptr;
    bool m_bAborted = false;
};
