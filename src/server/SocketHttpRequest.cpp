/*
 * Sends one HTTP/1.1 request over a socket of its own and collects the decoded reply within the
 * limits of its kind. start() connects, OnConnected() writes the request, and OnReadyRead() feeds
 * what arrives to m_parser, which calls back into TakeBody(). There the first piece makes
 * AcceptHead() judge the head, and m_pInflater passes decoded bytes on to m_baBody. Conclude(),
 * Fail() and Stop() lead to Finish(), and each first checks isFinished(), so that the first
 * outcome stands and finished() is emitted once. Socket and timer signals drive the work, so the
 * owning thread needs a running event loop.
 */
#include "server/SocketHttpRequest.h"

#include <array>
#include <utility>

#include <QHostAddress>
#include <QLocale>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include "server/HttpBodyInflater.h"

namespace {
// What the socket may hold unread: beyond it the kernel's window closes on the server.
constexpr qint64 kSocketReadBufferBytes = 64 * 1024;
constexpr qint64 kReadPieceBytes = 16 * 1024;
constexpr int kFirstErrorStatus = 400;
constexpr int kFirstServerErrorStatus = 500;
constexpr int kNotFoundStatus = 404;
constexpr quint16 kHttpPort = 80;
constexpr quint16 kHttpsPort = 443;
const char kCrlf[] = "\r\n";

// Qt compares field names without regard to case.
bool hasField(const QNetworkRequest &request, const char *name)
{
    return request.hasRawHeader(name);
}

void appendField(QByteArray &head, const QByteArray &name, const QByteArray &value)
{
    head += name + ": " + value + kCrlf;
}

// The target as Qt writes it: path and query, fully encoded, without the fragment.
QByteArray targetOf(QUrl url)
{
    QUrl::FormattingOptions format(QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::FullyEncoded
                                   | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    // A request target cannot be empty: a URL without a path asks for "/", and its query is kept,
    // as in "/?x=1".
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    return url.toEncoded(format);
}

QByteArray hostFieldOf(const QUrl &url)
{
    const QString hostName = url.host();
    QHostAddress address;
    QByteArray host;
    // An IPv6 address is put in brackets to keep its colons apart from the port's; a name goes out
    // in its ASCII form.
    if (address.setAddress(hostName))
        host = address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + hostName.toLatin1() + ']' : hostName.toLatin1();
    else
        host = QUrl::toAce(hostName);
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// The system's language first, then any: as Qt's network access manager asks.
QByteArray acceptLanguage()
{
    const QString system = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    // de_DE gives "de-DE,en,*" and en_US gives "en-US,*"; "C" names no language, so plain English
    // stands in.
    if (system == QLatin1String("C"))
        return "en,*";
    if (system.startsWith(QLatin1String("en-")))
        return (system + QLatin1String(",*")).toLatin1();
    return (system + QLatin1String(",en,*")).toLatin1();
}

// Called for codes from 400 up: 404 has an error of its own, 403 counts as a content error and 503
// as a server error.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    if (status == kNotFoundStatus)
        return QNetworkReply::ContentNotFoundError;
    return status >= kFirstServerErrorStatus ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
}

QNetworkReply::NetworkError errorOfSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}
} // namespace

SocketHttpRequest::SocketHttpRequest(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
                                     BoundedReply::Kind kind, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_baMethod(method)
    , m_baRequestBody(body)
    , m_limits(BoundedReply::LimitsOf(kind))
    , m_parser([this](const char *data, qint64 size) { return TakeBody(data, size); })
{
    // m_idle starts again with each sign of progress, while m_overall runs once from start(); a
    // server that sends a byte now and then is ended by the second.
    m_idle.setSingleShot(true);
    m_overall.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { Stop(BoundedReply::End::Idle); });
    connect(&m_overall, &QTimer::timeout, this, [this] { Stop(BoundedReply::End::Overall); });
}

SocketHttpRequest::~SocketHttpRequest()
{
    if (m_pSocket) {
        // Nothing it emits while it closes may reach a half-destroyed request.
        m_pSocket->disconnect(this);
        m_pSocket->abort();
    }
}

// Fields the request sets are kept in their order, and the standard ones it lacks are filled in
// around them. A bodySize of -1 means no body and adds no Content-Length, while 0 announces an
// empty one.
QByteArray SocketHttpRequest::RequestHead(const QNetworkRequest &request, const QByteArray &method, qint64 bodySize)
{
    const QUrl url = request.url();
    QByteArray head = method + ' ' + targetOf(url) + " HTTP/1.1" + kCrlf;
    if (!hasField(request, "Host"))
        appendField(head, "Host", hostFieldOf(url));
    bool lengthGiven = false;
    const QList<QByteArray> names = request.rawHeaderList();
    for (const QByteArray &name : names) {
        // A configured length gives way to the body's own, in its place.
        const bool isLength = bodySize >= 0 && name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        lengthGiven = lengthGiven || isLength;
        appendField(head, name, isLength ? QByteArray::number(bodySize) : request.rawHeader(name));
    }
    if (bodySize >= 0 && !lengthGiven)
        appendField(head, "Content-Length", QByteArray::number(bodySize));
    if (!hasField(request, "Connection"))
        appendField(head, "Connection", "Keep-Alive");
    if (!hasField(request, "Accept-Encoding"))
        appendField(head, "Accept-Encoding", "gzip, deflate");
    if (!hasField(request, "Accept-Language"))
        appendField(head, "Accept-Language", acceptLanguage());
    if (!hasField(request, "User-Agent"))
        appendField(head, "User-Agent", "Mozilla/5.0");
    return head + kCrlf;
}

void SocketHttpRequest::start()
{
    // A second start(), or one after abort(), does nothing.
    if (m_pSocket || isFinished())
        return;
    const QUrl url = m_request.url();
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    // A refusal is told from the event loop too, never from inside start().
    if ((!secure && scheme != QLatin1String("http")) || url.host().isEmpty()) {
        FailLater(QNetworkReply::ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(scheme));
        return;
    }
    if (secure && !QSslSocket::supportsSsl()) {
        FailLater(QNetworkReply::SslHandshakeFailedError, QStringLiteral("TLS is not available"));
        return;
    }
    // Offered only where the request leaves the coding to us, as Qt does.
    m_bInflate = !hasField(m_request, "Accept-Encoding");
    m_pSocket = secure ? new QSslSocket(this) : new QTcpSocket(this);
    m_pSocket->setReadBufferSize(kSocketReadBufferBytes);
    connect(m_pSocket, &QAbstractSocket::readyRead, this, &SocketHttpRequest::OnReadyRead);
    connect(m_pSocket, &QAbstractSocket::disconnected, this, &SocketHttpRequest::OnDisconnected);
    connect(m_pSocket, &QAbstractSocket::errorOccurred, this, &SocketHttpRequest::OnSocketError);
    // Started before connecting, so that name lookup, connecting and the TLS handshake count
    // against both limits.
    m_idle.start(m_limits.idleMs);
    m_overall.start(m_limits.overallMs);
    const QString host = url.host();
    if (secure) {
        auto *tls = static_cast<QSslSocket *>(m_pSocket);
        // Over TLS the request waits for encrypted(), which comes after the handshake; connected()
        // comes before it.
        connect(tls, &QSslSocket::encrypted, this, &SocketHttpRequest::OnConnected);
        tls->connectToHostEncrypted(host, quint16(url.port(kHttpsPort)));
    } else {
        connect(m_pSocket, &QAbstractSocket::connected, this, &SocketHttpRequest::OnConnected);
        m_pSocket->connectToHost(host, quint16(url.port(kHttpPort)));
    }
}

void SocketHttpRequest::abort()
{
    // finished() is emitted before this call returns, unless the request had already ended.
    Stop(BoundedReply::End::Cancelled);
}

QString SocketHttpRequest::errorString() const
{
    // What a reply without error says, too.
    return m_strError.isEmpty() ? QStringLiteral("Unknown error") : m_strError;
}

QByteArray SocketHttpRequest::takeBody()
{
    return std::exchange(m_baBody, QByteArray());
}

void SocketHttpRequest::OnConnected()
{
    m_idle.start(m_limits.idleMs);
    // An empty POST still sends a Content-Length of 0; a GET without a body passes -1 and sends
    // none.
    const bool hasBody = m_baMethod == "POST" || !m_baRequestBody.isEmpty();
    m_pSocket->write(RequestHead(m_request, m_baMethod, hasBody ? m_baRequestBody.size() : -1) + m_baRequestBody);
}

void SocketHttpRequest::OnReadyRead()
{
    if (isFinished())
        return;
    m_idle.start(m_limits.idleMs);
    if (ReadAvailable())
        Conclude();
}

void SocketHttpRequest::OnDisconnected()
{
    if (isFinished())
        return;
    // What the socket still holds came before the end.
    if (ReadAvailable()) {
        Conclude();
        return;
    }
    // This turns a body that runs to the close into Done, which Conclude() takes as a whole reply;
    // the error passed on applies to a reply cut short.
    m_parser.endOfInput();
    Conclude(QNetworkReply::RemoteHostClosedError);
}

void SocketHttpRequest::OnSocketError()
{
    if (isFinished() || !m_pSocket)
        return;
    const QAbstractSocket::SocketError error = m_pSocket->error();
    // The server's close ends a body that runs to it; disconnected() follows.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    Fail(errorOfSocket(error), m_pSocket->errorString());
}

// True once the reply has ended, one way or another, within what was read.
bool SocketHttpRequest::ReadAvailable()
{
    std::array<char, kReadPieceBytes> piece{};
    while (m_pSocket->bytesAvailable() > 0) {
        const qint64 read = m_pSocket->read(piece.data(), qint64(piece.size()));
        if (read <= 0)
            break;
        m_parser.feed(piece.data(), read);
        // After a cap or a bad status the socket is already aborted; the refusal has set the
        // parser to Failed, so the loop ends here.
        if (m_parser.state() == HttpReplyParser::State::Failed || m_parser.state() == HttpReplyParser::State::Done)
            return true;
    }
    return false;
}

// Every decoded byte counts against the cap the moment it is made.
bool SocketHttpRequest::TakeBody(const char *data, qint64 size)
{
    // The parser offers no body until the head is read, so AcceptHead() finds the status and
    // length in place, and it makes m_pInflater for the write below.
    if (!m_bHeadAccepted && !AcceptHead())
        return false;
    return m_pInflater->write(data, size);
}

// The status and the announced length, judged before the first byte of the body is kept.
bool SocketHttpRequest::AcceptHead()
{
    // Set even if the head is then refused: it is judged once, and a refusal ends the request
    // before m_pInflater, still null, is used.
    m_bHeadAccepted = true;
    const int status = m_parser.status();
    if (status >= kFirstErrorStatus) {
        Fail(errorOfStatus(status), QStringLiteral("Error transferring %1 - server replied: %2")
                                        .arg(m_request.url().toDisplayString())
                                        .arg(status));
        return false;
    }
    // This length counts coded bytes and is -1 when none was announced, so the sink below counts
    // the decoded bytes as well.
    if (m_parser.contentLength() > m_limits.maxBytes) {
        Stop(BoundedReply::End::TooLarge);
        return false;
    }
    m_pInflater = std::make_unique<HttpBodyInflater>(m_parser.contentEncoding(), m_bInflate,
        [this](const char *data, qint64 size) {
            m_nReceived += size;
            // Tested before appending: with a cap of 4096 and 4000 bytes held, a piece of 200
            // makes 4200 and is not kept.
            if (m_nReceived > m_limits.maxBytes) {
                Stop(BoundedReply::End::TooLarge);
                return false;
            }
            m_baBody.append(data, int(size));
            return true;
        });
    return true;
}

// The parser has stopped: a whole reply, or a failure of the given kind.
void SocketHttpRequest::Conclude(QNetworkReply::NetworkError failure)
{
    if (isFinished())
        return;
    if (m_parser.state() == HttpReplyParser::State::Done) {
        // A reply without a body never reached TakeBody(), so its head is judged here; a bare 404
        // still fails.
        if (!m_bHeadAccepted && !AcceptHead())
            return;
        // The framing can be complete while the gzip or deflate data inside stops short.
        if (m_pInflater->isComplete())
            Finish(BoundedReply::End::Completed);
        else
            Fail(QNetworkReply::ProtocolFailure, QStringLiteral("The reply's content coding ends early"));
        return;
    }
    // A refused piece that ended nothing on its own was not of its content coding.
    Fail(failure, m_parser.consumerStopped() ? QStringLiteral("The reply's content coding is damaged")
                                             : QString::fromLatin1(m_parser.failure()));
}

void SocketHttpRequest::Fail(QNetworkReply::NetworkError error, const QString &text)
{
    if (isFinished())
        return;
    m_error = error;
    m_strError = text;
    Finish(BoundedReply::End::NetworkError);
}

void SocketHttpRequest::FailLater(QNetworkReply::NetworkError error, const QString &text)
{
    // The call is dropped if the request is destroyed first, and does nothing if abort() came
    // first, as Fail() checks isFinished().
    QMetaObject::invokeMethod(this, [this, error, text] { Fail(error, text); }, Qt::QueuedConnection);
}

// Both timers, the size cap and abort() share one error code; only why tells them apart.
void SocketHttpRequest::Stop(BoundedReply::End why)
{
    if (isFinished())
        return;
    m_error = QNetworkReply::OperationCanceledError;
    m_strError = QStringLiteral("Operation canceled");
    Finish(why);
}

void SocketHttpRequest::Finish(BoundedReply::End end)
{
    m_end = end;
    m_idle.stop();
    m_overall.stop();
    // Only a whole reply is handed on.
    if (end != BoundedReply::End::Completed)
        m_baBody.clear();
    if (m_pSocket) {
        // Disconnected first, as abort() can emit disconnected() at once and lead back into
        // OnDisconnected().
        m_pSocket->disconnect(this);
        m_pSocket->abort();
    }
    // Comes last, so that a receiver finds the error and body settled. It can run inside the
    // parser's feed(), so a receiver must not delete the request directly; deleteLater() is the
    // way.
    Q_EMIT finished();
}
