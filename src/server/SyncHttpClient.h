#pragma once

#include <mutex>

#include <QByteArray>
#include <QNetworkReply>

class QNetworkAccessManager;
class QNetworkRequest;

/**
 * Blocking HTTP for a worker thread: each request gets a network access manager and an
 * event loop of its own in the calling thread. Every request is bounded by a transfer
 * time-out and a size cap; abort() may be called from any thread and ends the running
 * request and every later one at once.
 */
class SyncHttpClient
{
public:
    struct Reply
    {
        QNetworkReply::NetworkError error = QNetworkReply::OperationCanceledError;
        QByteArray body;
    };

    static constexpr int kTransferTimeoutMs = 30000;
    static constexpr qint64 kMaxReplyBytes = 32 * 1024 * 1024;

    Reply get(const QNetworkRequest &request);
    Reply post(const QNetworkRequest &request, const QByteArray &body);
    void abort();
    bool isAborted() const;

private:
    template<typename Send>
    Reply execute(Send send);
    void track(QNetworkReply *reply);

    // A standard mutex rather than QMutex: ThreadSanitizer sees its ordering, not QMutex's.
    mutable std::mutex m_mutex;
    QNetworkReply *m_pCurrent = nullptr;
    bool m_bAborted = false;
};
