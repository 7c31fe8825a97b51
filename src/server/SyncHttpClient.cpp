#include "server/SyncHttpClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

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
    if (m_pCurrent) {
        // The reply lives in the worker thread; a queued call is dropped if it is gone.
        QNetworkReply *reply = m_pCurrent;
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    }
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
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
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
