#include "server/SyncHttpClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// Posted by name: the queued call is then an object of Qt's own, built and run inside Qt.
// A functor would be built here and run on the reply's thread, ordered only by Qt's
// event-queue lock, which ThreadSanitizer cannot see in an uninstrumented Qt.
void postAbort(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(reply, "abort", Qt::QueuedConnection);
}
} // namespace

SyncHttpClient::Reply SyncHttpClient::get(const QNetworkRequest &request)
{
    return execute([&request](QNetworkAccessManager &manager) { return manager.get(request); });
}

SyncHttpClient::Reply SyncHttpClient::post(const QNetworkRequest &request, const QByteArray &body)
{
    return execute([&request, &body](QNetworkAccessManager &manager) { return manager.post(request, body); });
}

void SyncHttpClient::abort()
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    m_bAborted = true;
    // The reply lives in the worker thread; a queued call is dropped if it is gone.
    if (m_pCurrent)
        postAbort(m_pCurrent);
}

bool SyncHttpClient::isAborted() const
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    return m_bAborted;
}

void SyncHttpClient::track(QNetworkReply *reply)
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    m_pCurrent = reply;
    if (reply && m_bAborted)
        postAbort(reply);
}

template<typename Send>
SyncHttpClient::Reply SyncHttpClient::execute(Send send)
{
    if (isAborted())
        return {};
    QNetworkAccessManager manager;
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply *reply = send(manager);
    track(reply);

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(kTransferTimeoutMs);
    // readyRead, not downloadProgress: progress signals are throttled and a fast
    // transfer may finish before the first one, past the cap.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMaxReplyBytes)
            reply->abort();
    });

    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    track(nullptr);

    Reply result;
    result.error = reply->error();
    if (result.error == QNetworkReply::NoError)
        result.body = reply->readAll();
    delete reply;
    return result;
}
