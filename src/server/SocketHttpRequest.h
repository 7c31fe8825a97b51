#pragma once

#include <memory>

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

#include "server/BoundedReply.h"
#include "server/HttpReplyParser.h"

class QAbstractSocket;
class HttpBodyInflater;

/**
 * One HTTP/1.1 request of the message server over a socket of its own, on the thread that
 * made it, held to the limits of its reply kind (BoundedReply::LimitsOf()).
 *
 * The socket's read buffer is small and nothing reads it while this object's thread is
 * busy: the kernel's flow control then holds the server back, whatever the method and
 * however long the thread is away. Every byte read goes through the reply's framing and
 * content coding into the body at once, and the body never grows past the cap. So a reply
 * costs at most its cap and a constant, where Qt's network thread reads a POST's reply on
 * its own, without that limit, until an abort reaches it.
 *
 * The request goes out as Qt's network access manager sends it: the same request line,
 * header fields in the same order, the same body. Redirects are not followed, as there;
 * a status of 400 or more is a network error.
 */
class SocketHttpRequest : public QObject
{
    Q_OBJECT

public:
    SocketHttpRequest(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
                      BoundedReply::Kind kind, QObject *parent = nullptr);
    ~SocketHttpRequest() override;

    /// Connects and sends; finished() follows, always after this returns. A receiver of
    /// finished() may release the request with deleteLater(), not delete it.
    void start();
    /// Ends the request as Cancelled; callable by name from any thread.
    Q_INVOKABLE void abort();

    bool isFinished() const { return m_end != BoundedReply::End::Running; }
    BoundedReply::End end() const { return m_end; }
    bool isCompleted() const { return m_end == BoundedReply::End::Completed; }
    /// NoError only for a completed request; OperationCanceledError when a bound or
    /// abort() ended it.
    QNetworkReply::NetworkError error() const { return m_error; }
    QString errorString() const;
    /// The decoded body of a completed request; empty otherwise.
    QByteArray takeBody();

    /// The request line and header fields as this class sends them, for a body of bodySize
    /// bytes (-1: a request without a body).
    static QByteArray RequestHead(const QNetworkRequest &request, const QByteArray &method, qint64 bodySize);

Q_SIGNALS:
    void finished();

private:
    void OnConnected();
    void OnReadyRead();
    void OnDisconnected();
    void OnSocketError();
    bool ReadAvailable();
    bool TakeBody(const char *data, qint64 size);
    bool AcceptHead();
    void Conclude(QNetworkReply::NetworkError failure = QNetworkReply::ProtocolFailure);
    void Fail(QNetworkReply::NetworkError error, const QString &text);
    void FailLater(QNetworkReply::NetworkError error, const QString &text);
    void Stop(BoundedReply::End why);
    void Finish(BoundedReply::End end);

    const QNetworkRequest m_request;
    const QByteArray m_baMethod;
    const QByteArray m_baRequestBody;
    const BoundedReply::Limits m_limits;
    QAbstractSocket *m_pSocket = nullptr;
    HttpReplyParser m_parser;
    std::unique_ptr<HttpBodyInflater> m_pInflater;
    bool m_bInflate = false;
    bool m_bHeadAccepted = false;
    QTimer m_idle;
    QTimer m_overall;
    QByteArray m_baBody;
    qint64 m_nReceived = 0;
    BoundedReply::End m_end = BoundedReply::End::Running;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_strError;
};
