#include "server/SyncHttpClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {
// Posted by name: the queued call is then an object of Qt's own, built and run inside Qt.
// A functor would be built here and run on the reply's thread, ordered only by Qt's
// event-queue lock, which ThreadSanitizer cannot see in an uninstrumented Qt.
void postAbort(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(reply, "abort", Qt::QueuedConnection);
}
} // namespace

SyncHttpClient::Reply SyncHttpClient::get(const QNetworkRequest &request, BoundedReply::Kind kind)
{
    return execute(kind, [&request](QNetworkAccessManager &manager) { return manager.get(request); });
}

SyncHttpClient::Reply SyncHttpClient::post(const QNetworkRequest &request, const QByteArray &body,
                                           BoundedReply::Kind kind)
{
    return execute(kind, [&request, &body](QNetworkAccessManager &manager) { return manager.post(request, body); });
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
SyncHttpClient::Reply SyncHttpClient::execute(BoundedReply::Kind kind, Send send)
{
    if (isAborted())
        return {};
    QNetworkAccessManager manager;
    QEventLoop loop;
    QNetworkReply *reply = send(manager);
    BoundedReply *bounded = new BoundedReply(reply, kind);
    QObject::connect(bounded, &BoundedReply::finished, &loop, &QEventLoop::quit);
    track(reply);
    if (bounded->end() == BoundedReply::End::Running)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    track(nullptr);

    Reply result;
    result.end = bounded->end();
    if (bounded->isCompleted()) {
        result.error = QNetworkReply::NoError;
        result.body = bounded->takeBody();
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->error();
    }
    delete reply;
    return result;
}
