#pragma once

#include <mutex>

#include <QByteArray>
#include <QNetworkReply>

#include "server/BoundedReply.h"

class QNetworkAccessManager;
class QNetworkRequest;

/**
 * Blocking HTTP for a worker thread: each request gets a network access manager and an
 * event loop of its own in the calling thread. Every request is held to the limits of its
 * reply kind (BoundedReply); abort() may be called from any thread and ends the running
 * request and every later one at once.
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
    template<typename Send>
    Reply execute(BoundedReply::Kind kind, Send send);
    void track(QNetworkReply *reply);

    // A standard mutex rather than QMutex: ThreadSanitizer sees its ordering, not QMutex's.
    mutable std::mutex m_mutex;
    QNetworkReply *m_pCurrent = nullptr;
    bool m_bAborted = false;
};
