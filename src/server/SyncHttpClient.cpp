#include "server/SyncHttpClient.h"

#include <memory>

#include <QEventLoop>
#include <QNetworkRequest>

#include "server/SocketHttpRequest.h"

namespace {
// Posted by name: the queued call is then an object of Qt's own, built and run inside Qt.
// A functor would be built here and run on the request's thread, ordered only by Qt's
// event-queue lock, which ThreadSanitizer cannot see in an uninstrumented Qt.
void postAbort(SocketHttpRequest *request)
{
    QMetaObject::invokeMethod(request, "abort", Qt::QueuedConnection);
}
} // namespace

SyncHttpClient::Reply SyncHttpClient::get(const QNetworkRequest &request, BoundedReply::Kind kind)
{
    return execute(request, "GET", QByteArray(), kind);
}

SyncHttpClient::Reply SyncHttpClient::post(const QNetworkRequest &request, const QByteArray &body,
                                           BoundedReply::Kind kind)
{
    return execute(request, "POST", body, kind);
}

void SyncHttpClient::abort()
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    m_bAborted = true;
    // The request lives in the worker thread; a queued call is dropped if it is gone.
    if (m_pCurrent)
        postAbort(m_pCurrent);
}

bool SyncHttpClient::isAborted() const
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    return m_bAborted;
}

void SyncHttpClient::track(SocketHttpRequest *request)
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    m_pCurrent = request;
    if (request && m_bAborted)
        postAbort(request);
}

SyncHttpClient::Reply SyncHttpClient::execute(const QNetworkRequest &request, const QByteArray &method,
                                              const QByteArray &body, BoundedReply::Kind kind)
{
    if (isAborted())
        return {};
    QEventLoop loop;
    const auto exchange = std::make_unique<SocketHttpRequest>(request, method, body, kind);
    QObject::connect(exchange.get(), &SocketHttpRequest::finished, &loop, &QEventLoop::quit);
    track(exchange.get());
    exchange->start();
    if (!exchange->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    track(nullptr);

    Reply result;
    result.end = exchange->end();
    result.error = exchange->error();
    if (exchange->isCompleted())
        result.body = exchange->takeBody();
    return result;
}
