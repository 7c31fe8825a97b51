// The plug-in's own HTTP client of the message server's requests, against a raw server on
// 127.0.0.1 that sends exactly the bytes a case scripts: framings, codings, statuses and
// broken replies; the request bytes beside those of Qt's network access manager; and TLS.
#include <zlib.h>

#include <memory>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "server/BoundedReply_p.h"
#include "server/SocketHttpRequest.h"

using End = BoundedReply::End;
using Kind = BoundedReply::Kind;

namespace {

// Used both as the limit for waiting in the tests and as the time bounds of exchanges that should
// end for another reason.
constexpr int kWaitMs = 10000;
constexpr qint64 kMiB = 1024 * 1024;
// Small enough that an oversized reply passes it quickly, and far above the few bytes of the valid
// bodies.
constexpr qint64 kSmallCap = 1 * kMiB;
const char kTlsFolder[] = MC_TLS_TEST_DIR;

// Compresses in a single call: the output has room for the worst case, so deflate with Z_FINISH
// must reach the end of the stream. Any other result gives an empty array.
QByteArray gzipped(const QByteArray &plain)
{
    z_stream stream{};
    // 16 added to the window bits: a gzip header and trailer.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Asked after deflateInit2, because the bound depends on the settings of the stream, the gzip
    // wrapper included.
    QByteArray out(int(deflateBound(&stream, uLong(plain.size()))), '\0');
    // The zlib field may be declared without const; deflate only reads from it, so casting the
    // const away changes nothing in the caller's bytes.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.truncate(int(stream.total_out));
    // Runs before the result is judged, so the stream's memory is freed on failure as well.
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// The head must end with its own line break. For "hello" this appends "Content-Length: 5", the
// blank line and the body.
QByteArray withLength(const QByteArray &head, const QByteArray &body)
{
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

/// Reads each request whole, keeps its bytes, and answers with the scripted bytes; closes
/// the connection after them when asked. With TLS, over a certificate of its own.
class RawServer : public QTcpServer
{
public:
    explicit RawServer(bool tls = false)
        : m_tls(tls)
    {
    }

    // The identity is loaded before listening, so a missing certificate fails here and not later
    // as a puzzling handshake error. No port is given, so the system picks a free one, and url()
    // is meaningful only after this has succeeded.
    bool start()
    {
        if (m_tls && !loadIdentity())
            return false;
        return listen(QHostAddress::LocalHost);
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(serverPort()).arg(path);
    }
    void script(const QByteArray &reply, bool closeAfter)
    {
        // Read when a request has arrived whole, so a new script applies to the next request on a
        // running server. The endless piece is left as it was, which is why an endless script
        // comes last in a test.
        m_reply = reply;
        m_closeAfter = closeAfter;
    }
    /// Sends the reply again and again, as fast as the client takes it.
    void scriptEndless(const QByteArray &head, const QByteArray &piece)
    {
        // The head goes out once and the piece repeats after it, so the piece must be a complete
        // chunk for the framing to stay valid.
        m_reply = head;
        m_endlessPiece = piece;
    }
    QList<QByteArray> requests() const { return m_requests; }
    QSslCertificate certificate() const { return m_certificate; }

protected:
    // Replaces the default handling because that would create a plain QTcpSocket, which cannot
    // encrypt. The sockets are children of the server and go with it.
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        // Each connection has its own buffer, shared with the handler below and freed with it, so
        // requests on different connections cannot mix.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] { onRequestBytes(socket, *buffer); });
        if (m_tls) {
            auto *tls = static_cast<QSslSocket *>(socket);
            // Certificate and key have to be set before the encryption starts, since the handshake
            // presents them.
            tls->setLocalCertificate(m_certificate);
            tls->setPrivateKey(m_key);
            tls->startServerEncryption();
        }
        addPendingConnection(socket);
    }

private:
    bool loadIdentity()
    {
        QFile certificate(QLatin1String(kTlsFolder) + QStringLiteral("/loopback-cert.pem"));
        QFile key(QLatin1String(kTlsFolder) + QStringLiteral("/loopback-key.pem"));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        m_certificate = QSslCertificate(certificate.readAll());
        m_key = QSslKey(key.readAll(), QSsl::Rsa);
        return !m_certificate.isNull() && !m_key.isNull();
    }

    // A request may arrive in several pieces. Each call adds what came and returns until the head
    // and the announced body are complete; only then is the request recorded and answered.
    void onRequestBytes(QTcpSocket *socket, QByteArray &buffer)
    {
        buffer += socket->readAll();
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Lowered only to find the field whatever its case; the recorded request keeps its
        // original bytes, which requestBytesAsQt compares.
        const QByteArray head = buffer.left(headEnd).toLower();
        const int lengthAt = head.indexOf("content-length: ");
        // Sixteen is the length of the searched name with its colon and space; the number starts
        // right after it. Without the field the body counts as empty, as for a GET.
        const int length = lengthAt < 0 ? 0 : head.mid(lengthAt + 16, head.indexOf('\r', lengthAt) - lengthAt - 16).toInt();
        // Four bytes for the blank line: a head of 100 bytes with a body of 2 is whole at 106.
        if (buffer.size() < headEnd + 4 + length)
            return;
        m_requests << buffer.left(headEnd + 4 + length);
        // A further request on the same connection must start from an empty buffer.
        buffer.clear();
        socket->write(m_reply);
        if (!m_endlessPiece.isEmpty()) {
            // Kept a little ahead of the client from the event loop, so that the server
            // itself holds little and the client gets its turns.
            auto *feeder = new QTimer(socket);
            connect(feeder, &QTimer::timeout, socket, [this, socket, feeder] {
                // The client hangs up once it has had enough, and the feeder must then stop
                // writing.
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    feeder->stop();
                    return;
                }
                const auto *tls = qobject_cast<QSslSocket *>(socket);
                // A TLS socket queues twice, plain bytes and encrypted ones; counting just the
                // first would let the second grow without notice.
                const qint64 queued = socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
                // With the piece of 65545 bytes used in tls(), feeding pauses at 262180 queued
                // bytes.
                if (queued < 4 * m_endlessPiece.size())
                    socket->write(m_endlessPiece);
            });
            // An interval of 0 fires once per pass of the event loop, so the client in the same
            // thread still gets to read.
            feeder->start(0);
        } else if (m_closeAfter) {
            // Closes only after the queued bytes are written, so the client receives the full
            // script before the end of the connection.
            socket->disconnectFromHost();
        }
    }

    const bool m_tls;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QByteArray m_reply;
    // Empty means a single reply; otherwise it takes precedence over m_closeAfter.
    QByteArray m_endlessPiece;
    bool m_closeAfter = false;
    QList<QByteArray> m_requests;
};

// The default values stand for an exchange that did not finish in time: End::Running matches no
// expected end, so the comparison in the test fails.
struct Outcome
{
    End end = End::Running;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Carries out one exchange and waits for it in a local event loop. It runs as Kind::FetchById, so
// limits must be overridden for that kind, and before the call.
Outcome run(const QString &url, const QByteArray &method = "POST", const QByteArray &body = "{}")
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    SocketHttpRequest exchange(request, method, body, Kind::FetchById);
    bool finished = false;
    // Connected before the start, so that an early end is not missed.
    QObject::connect(&exchange, &SocketHttpRequest::finished, [&finished] { finished = true; });
    exchange.start();
    if (!QTest::qWaitFor([&] { return finished; }, kWaitMs))
        return {};
    return Outcome{exchange.end(), exchange.error(), exchange.takeBody()};
}

/// Trusts the loopback certificate for as long as it lives.
class TrustedCertificate
{
public:
    explicit TrustedCertificate(const QSslCertificate &certificate)
        : m_before(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_before;
        // Adds to the authorities already trusted instead of replacing them. The default
        // configuration is shared by the whole process, hence the restoring destructor.
        trusting.setCaCertificates(m_before.caCertificates() << certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustedCertificate() { QSslConfiguration::setDefaultConfiguration(m_before); }

private:
    const QSslConfiguration m_before;
};

} // namespace

Q_DECLARE_METATYPE(BoundedReply::End)

class tst_SocketHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void reply_data();
    void reply();
    void requestBytesAsQt_data();
    void requestBytesAsQt();
    void silentServer();
    void tls();
};

void tst_SocketHttp::cleanup()
{
    // Several tests override the limits for Kind::FetchById; each row has to begin from the
    // defaults.
    BoundedReplyLimits::Reset();
}

// Each row gives the raw reply bytes, whether the server closes after them, and the expected end,
// error and body. Rows that fail expect an empty body, even where some of it had arrived.
void tst_SocketHttp::reply_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<End>("end");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("body");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const auto good = QNetworkReply::NoError;
    const auto broken = QNetworkReply::ProtocolFailure;
    QTest::newRow("content length, connection kept") << withLength(ok, "hello") << false << End::Completed << good
                                                     << QByteArray("hello");
    // The sizes 3 and 2 give "hel" and "lo", and the chunk of size 0 ends the body. The extension
    // after the semicolon and the trailer field must not leak into it.
    QTest::newRow("chunked, extension and trailer")
        << chunked + "3;name=value\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: 1\r\n\r\n" << false << End::Completed << good
        << QByteArray("hello");
    // With neither a length nor chunks, the close is the only mark of the body's end, so
    // closeAfter has to be true.
    QTest::newRow("until the connection ends") << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << true << End::Completed
                                               << good << QByteArray("hello");
    QTest::newRow("interim reply first") << "HTTP/1.1 100 Continue\r\n\r\n" + withLength(ok, "ok") << false
                                         << End::Completed << good << QByteArray("ok");
    QTest::newRow("gzip content") << withLength(ok + "Content-Encoding: gzip\r\n", gzipped("hello")) << false
                                  << End::Completed << good << QByteArray("hello");
    // A 204 has no body by definition. The connection stays open, so a client waiting for one
    // would run into its time bound.
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << End::Completed << good
                                << QByteArray();
    // The redirect counts as a completed reply with its own body, and the test's request count of
    // 1 shows that the location was not visited.
    QTest::newRow("redirect not followed") << withLength("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n", "{}")
                                           << false << End::Completed << good << QByteArray("{}");
    QTest::newRow("not found") << withLength("HTTP/1.1 404 Not Found\r\n", "{}") << false << End::NetworkError
                               << QNetworkReply::ContentNotFoundError << QByteArray();
    QTest::newRow("server error") << withLength("HTTP/1.1 500 Oops\r\n", "{}") << false << End::NetworkError
                                  << QNetworkReply::UnknownServerError << QByteArray();
    // 2000000 is more than the cap of 1048576. Just two body bytes follow on an open connection,
    // so the refusal has to come from the announced length.
    QTest::newRow("announced past the cap") << ok + "Content-Length: 2000000\r\n\r\nxx" << false << End::TooLarge
                                            << QNetworkReply::OperationCanceledError << QByteArray();
    // 64 MiB of zeros in about 64 KB: inflated no further than the cap.
    QTest::newRow("gzip bomb") << withLength(ok + "Content-Encoding: gzip\r\n", gzipped(QByteArray(64 * kMiB, '\0')))
                               << false << End::TooLarge << QNetworkReply::OperationCanceledError << QByteArray();
    QTest::newRow("damaged gzip") << withLength(ok + "Content-Encoding: gzip\r\n", "not gzip at all") << false
                                  << End::NetworkError << broken << QByteArray();
    // A gzip header takes 10 bytes, so 12 leave two bytes of data. The length matches what is
    // sent: the framing is whole and only the coding is cut.
    QTest::newRow("cut gzip") << withLength(ok + "Content-Encoding: gzip\r\n", gzipped("hello hello").left(12)) << false
                              << End::NetworkError << broken << QByteArray();
    QTest::newRow("malformed chunk size") << chunked + "zz\r\nhello\r\n0\r\n\r\n" << false << End::NetworkError
                                          << broken << QByteArray();
    // After the two bytes "he" a line break is due, but "l" follows.
    QTest::newRow("chunk longer than its size") << chunked + "2\r\nhello\r\n0\r\n\r\n" << false << End::NetworkError
                                                << broken << QByteArray();
    QTest::newRow("conflicting lengths") << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok" << false
                                         << End::NetworkError << broken << QByteArray();
    // Ten bytes are announced and five arrive before the close; the partial body is dropped, and
    // the error names the closed connection, not the protocol.
    QTest::newRow("closed within the body") << ok + "Content-Length: 10\r\n\r\nhello" << true << End::NetworkError
                                            << QNetworkReply::RemoteHostClosedError << QByteArray();
    // Chunk sizes are hexadecimal: "a" announces 10 bytes, of which five come.
    QTest::newRow("closed within a chunk") << chunked + "a\r\nhello" << true << End::NetworkError
                                           << QNetworkReply::RemoteHostClosedError << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false << End::NetworkError << broken
                              << QByteArray();
    // The head alone is over 100 KiB, well under the body cap, so it must be refused by a separate
    // bound on the head.
    QTest::newRow("endless head") << ok + "X-Long: " + QByteArray(100 * 1024, 'a') + "\r\n\r\n" << false
                                  << End::NetworkError << broken << QByteArray();
    // A line that starts with a space continues the field before it in the old folded form, which
    // is refused here instead of joined.
    QTest::newRow("folded field") << ok + "X-A: 1\r\n folded\r\nContent-Length: 2\r\n\r\nok" << false
                                  << End::NetworkError << broken << QByteArray();
}

// Every framing and coding a server may use gives the body, and every broken or oversized
// reply gives nothing, within the cap.
void tst_SocketHttp::reply()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closeAfter);
    QFETCH(End, end);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, body);
    BoundedReplyLimits::Override(Kind::FetchById, BoundedReply::Limits{kSmallCap, kWaitMs, kWaitMs});
    RawServer server;
    QVERIFY(server.start());
    server.script(bytes, closeAfter);
    const Outcome outcome = run(server.url(QStringLiteral("/by_id?lang=en")));
    QCOMPARE(outcome.end, end);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.body, body);
    // One request, whatever the outcome: a broken reply is not retried.
    QCOMPARE(server.requests().size(), 1);
}

void tst_SocketHttp::requestBytesAsQt_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("POST with a query") << QByteArray("POST") << QStringLiteral("/msg_by_id?x=1&lang=en%20GB");
    QTest::newRow("GET with a query") << QByteArray("GET") << QStringLiteral("/msg?a=b&c=%C3%A9&d=1/2");
    QTest::newRow("POST without a path") << QByteArray("POST") << QString();
    // Dot segments show whether both clients normalise the path alike before sending it.
    QTest::newRow("GET with dot segments") << QByteArray("GET") << QStringLiteral("/a/./b/../c?q");
}

// The request goes out byte for byte as Qt's network access manager sends it.
void tst_SocketHttp::requestBytesAsQt()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    RawServer server;
    QVERIFY(server.start());
    server.script(withLength("HTTP/1.1 200 OK\r\n", "{}"), true);
    // A GET has no body and, below, no content type, so those fields are compared in both forms.
    const QByteArray body = method == "POST" ? QByteArray(R"({"ids":[{"id":1,"push_message_id":10}]})") : QByteArray();
    QNetworkRequest request{QUrl(server.url(path))};
    if (method == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // The names are set out of alphabetical order, so a difference in how the two clients order
    // fields would show.
    request.setRawHeader("X-Trace", "abc-123");
    request.setRawHeader("A-Key", "1");

    QNetworkAccessManager manager;
    // Qt's manager goes first, so its request is the first one recorded and serves as the
    // reference for the second.
    QNetworkReply *reply = method == "POST" ? manager.post(request, body) : manager.get(request);
    QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, kWaitMs));
    // Deletion waits for the event loop, so the reply can still be read on the next line.
    reply->deleteLater();
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    // Uses the same request object and the same server; another port would already change the Host
    // field.
    SocketHttpRequest exchange(request, method, body, Kind::List);
    bool finished = false;
    connect(&exchange, &SocketHttpRequest::finished, this, [&finished] { finished = true; });
    exchange.start();
    QVERIFY(QTest::qWaitFor([&] { return finished; }, kWaitMs));
    QCOMPARE(exchange.end(), End::Completed);
    QCOMPARE(exchange.takeBody(), QByteArray("{}"));

    const QList<QByteArray> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1), requests.at(0));
}

// A server that takes the request and says nothing ends at the idle bound.
void tst_SocketHttp::silentServer()
{
    constexpr int kIdleMs = 200;
    // Only the idle bound is short. The bound on the whole exchange stays at 10000 ms, so
    // End::Idle cannot be confused with it.
    BoundedReplyLimits::Override(Kind::FetchById, BoundedReply::Limits{kSmallCap, kIdleMs, kWaitMs});
    RawServer server;
    QVERIFY(server.start());
    // An empty script writes nothing and keeps the connection open.
    server.script(QByteArray(), false);
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = run(server.url(QStringLiteral("/by_id")));
    QCOMPARE(outcome.end, End::Idle);
    QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    QVERIFY2(clock.elapsed() < kWaitMs / 2, qPrintable(QString::number(clock.elapsed())));
}

// https works as through Qt's network access manager: the certificate is checked against
// the trusted ones, and an endless reply ends at the cap there too.
void tst_SocketHttp::tls()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS library");
    BoundedReplyLimits::Override(Kind::FetchById, BoundedReply::Limits{kSmallCap, kWaitMs, kWaitMs});
    RawServer server(true);
    QVERIFY(server.start());
    const QString url = server.url(QStringLiteral("/by_id"));

    server.script(withLength("HTTP/1.1 200 OK\r\n", "{}"), false);
    // Runs before the certificate is trusted: the same server and reply must fail in the handshake
    // and yield no body.
    const Outcome untrusted = run(url);
    QCOMPARE(untrusted.end, End::NetworkError);
    QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);

    // Lives to the end of the test, so the endless case below runs with the certificate trusted
    // too.
    const TrustedCertificate trust(server.certificate());
    const Outcome trusted = run(url);
    QCOMPARE(trusted.end, End::Completed);
    QCOMPARE(trusted.body, QByteArray("{}"));

    // The size 10000 is hexadecimal for 65536 bytes. Sixteen such chunks fill the cap of 1048576
    // exactly, and the first byte beyond them ends the exchange.
    server.scriptEndless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                         "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n");
    const Outcome endless = run(url);
    QCOMPARE(endless.end, End::TooLarge);
    QVERIFY(endless.body.isEmpty());
}

QTEST_MAIN(tst_SocketHttp)
#include "tst_sockethttp.moc"
