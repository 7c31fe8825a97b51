/*
 * Runs a LoopbackServer against real QNetworkAccessManager requests and checks both ends: what the
 * client receives and what the server recorded. QtTest calls init() and cleanup() around every
 * test function and data row, so each starts with a new server, an empty record and a new manager.
 * A test scripts replies by path, sends a request, then lets the QTRY macros run the event loop
 * until the client has finished or the server has recorded the request. Client replies sit in a
 * ReplyPointer, which releases them with deleteLater. Timing checks use lower bounds or generous
 * upper bounds, so that a loaded machine does not fail them.
 */
#include "LoopbackServer.h"

#include <atomic>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

using mctest::LoopbackServer;
using mctest::RecordedRequest;
using mctest::ScriptedReply;

namespace {

using ReplyPointer = QScopedPointer<QNetworkReply, QScopedPointerDeleteLater>;

// An upper bound on waiting, not an expected duration: the QTRY macros return as soon as their
// condition holds. The stop check allows half of it and the worker test twice as much.
constexpr int kReplyTimeoutMs = 10000;

// The target is already percent-encoded and must begin with '/', because baseUrl() ends in the
// port. Strict parsing rejects a malformed target instead of repairing it, so a test cannot end up
// sending other bytes than it names.
QUrl urlFor(const LoopbackServer &server, const QByteArray &target)
{
    return QUrl::fromEncoded(server.baseUrl().toLatin1() + target, QUrl::StrictMode);
}

// The caller owns the returned reply; the tests wrap it in a ReplyPointer at once. Nothing goes
// out before the caller's event loop runs, so signals connected straight after this call miss
// nothing.
QNetworkReply *send(QNetworkAccessManager &manager, const QByteArray &method, const QUrl &url,
                    const QByteArray &body = {}, const mctest::HeaderList &headers = {})
{
    QNetworkRequest request(url);
    // setRawHeader replaces an earlier value of the same name, so a name listed twice in headers
    // goes out once, with the last value.
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    // Set after the loop, so with a non-empty body this replaces a Content-Type passed in headers.
    // A request without a body gets no content type from here.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Takes the verb as plain bytes, so one helper serves GET, POST and PUT rows alike.
    return manager.sendCustomRequest(request, method, body);
}

// The other fields keep their defaults, such as application/json and no delay; tests that need
// more change the returned copy before they hand it to setReply().
ScriptedReply replyWith(int status, const QByteArray &body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

} // namespace

// Lets addColumn and QFETCH carry a whole ScriptedReply in the rows of endlessReplies. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(ScriptedReply)

class TestLoopbackServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordsRequestAsSent_data();
    void recordsRequestAsSent();
    void keepsHeaderOrderAndFindsNamesCaseInsensitively();
    void delayedReplyArrivesWhole();
    void delayedReplyOutlastsShortClientTimeout();
    void neverAnswerHoldsUntilClientAborts();
    void abortedUnansweredRequestsFreeTheirConnections();
    void stopReleasesUnansweredRequest();
    void closeMidBodyGivesClientError();
    void slowBodyArrivesInPieces();
    void piecesGoOutAsScripted_data();
    void piecesGoOutAsScripted();
    void recordingOffStillAnswers();
    void endlessReplies_data();
    void endlessReplies();
    void replyQueueRepeatsLastAndFallbackAnswersUnknownPaths();
    void servesRequestsFromWorkerThread();

private:
    // Declared before the manager, so that it is destroyed after it, the same order as in
    // cleanup().
    QScopedPointer<LoopbackServer> m_server;
    QScopedPointer<QNetworkAccessManager> m_manager;
};

// A failed check here makes QtTest skip the test function. The tests rely on the new server's
// empty record when they demand exact counts, such as one request on a path.
void TestLoopbackServer::init()
{
    m_server.reset(new LoopbackServer);
    QVERIFY(m_server->start());
    QVERIFY(m_server->port() > 0);
    m_manager.reset(new QNetworkAccessManager);
}

// The client side goes first, then the server, whose destructor has to cope with replies that are
// still waiting. This also runs after a failed test, so nothing carries over to the next one.
void TestLoopbackServer::cleanup()
{
    m_manager.reset();
    m_server.reset();
}

// Each row gives the target as sent and the path and query the server must cut from it. Nothing is
// decoded in between: path, '?' and query put together give the target again.
void TestLoopbackServer::recordsRequestAsSent_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");

    QTest::newRow("get") << QByteArray("GET") << QByteArray("/msg?pid=1") << QByteArray()
                         << QByteArray("/msg") << QByteArray("pid=1");
    // Each part would change if something decoded, sorted or tidied the query: %2F and %3D would
    // become '/' and '=', the '+' a space, the keys z, b, a would be reordered and the trailing
    // '&' dropped.
    QTest::newRow("encoding and order kept") << QByteArray("GET")
                                             << QByteArray("/a%20b/c?z=%2F&b=1+2&a=%3D&")
                                             << QByteArray() << QByteArray("/a%20b/c")
                                             << QByteArray("z=%2F&b=1+2&a=%3D&");
    QTest::newRow("question marks in query") << QByteArray("GET") << QByteArray("/msg?sig=a?b&c=??")
                                             << QByteArray() << QByteArray("/msg")
                                             << QByteArray("sig=a?b&c=??");
    QTest::newRow("utf-8 escapes") << QByteArray("GET") << QByteArray("/m?t=%E4%BD%A0&u=%C3%A9")
                                   << QByteArray() << QByteArray("/m") << QByteArray("t=%E4%BD%A0&u=%C3%A9");
    QTest::newRow("post with body") << QByteArray("POST") << QByteArray("/post?x=1")
                                    << QByteArray(R"({"k":"v"})") << QByteArray("/post") << QByteArray("x=1");
    // Without a '?' the whole target is the path and the query is empty.
    QTest::newRow("put without query") << QByteArray("PUT") << QByteArray("/put") << QByteArray("abc")
                                       << QByteArray("/put") << QByteArray();
}

// The reply is registered under the bare path while the request carries the query, so receiving
// "ok" also shows that the query takes no part in choosing the reply.
void TestLoopbackServer::recordsRequestAsSent()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, query);

    m_server->setReply(path, replyWith(200, "ok"));
    ReplyPointer reply(send(*m_manager, method, urlFor(*m_server, target), body, {{"X-Probe", "Value 1"}}));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kReplyTimeoutMs);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("ok"));

    // requests() returns its list by value, so the reference taken below stays valid whatever the
    // server records later.
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    const RecordedRequest &recorded = requests.first();
    QCOMPARE(recorded.method, method);
    QCOMPARE(recorded.target, target);
    QCOMPARE(recorded.path, path);
    QCOMPARE(recorded.query, query);
    QCOMPARE(recorded.body, body);
    QCOMPARE(recorded.header("x-probe"), QByteArray("Value 1"));
    QCOMPARE(m_server->requestCount(path), 1);
}

// No reply is scripted for this path, so the test also shows that a request answered with the
// fallback 404 is still recorded.
void TestLoopbackServer::keepsHeaderOrderAndFindsNamesCaseInsensitively()
{
    ReplyPointer reply(send(*m_manager, "GET", urlFor(*m_server, "/h"), {},
                            {{"X-Zulu", "last letter"}, {"X-Alpha", "first letter"}}));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kReplyTimeoutMs);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    // value(0) gives an empty record when nothing arrived, so a lost request fails at the checks
    // below instead of reading past the end of the list.
    const RecordedRequest recorded = m_server->requestsFor("/h").value(0);
    QStringList names;
    for (const auto &header : recorded.headers)
        names.append(QString::fromLatin1(header.first));
    // This has to come before the order check: a missing X-Zulu has index -1, which is smaller
    // than any index found and would pass the comparison.
    QVERIFY2(names.indexOf(QStringLiteral("X-Zulu")) >= 0, qPrintable(names.join(QLatin1Char(','))));
    QVERIFY(names.indexOf(QStringLiteral("X-Zulu")) < names.indexOf(QStringLiteral("X-Alpha")));
    QCOMPARE(recorded.header("X-ALPHA"), QByteArray("first letter"));
    QVERIFY(recorded.header("X-Missing").isEmpty());
}

// The status 201 and the extra header differ from the defaults, so a delayed path that dropped the
// scripted values would show. The length of the delay itself is not measured here.
void TestLoopbackServer::delayedReplyArrivesWhole()
{
    ScriptedReply delayed = replyWith(201, "late");
    delayed.delayMs = 200;
    delayed.headers = {{"X-Extra", "yes"}};
    m_server->setReply("/slow", delayed);

    ReplyPointer reply(send(*m_manager, "GET", urlFor(*m_server, "/slow")));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kReplyTimeoutMs);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    QCOMPARE(reply->rawHeader("X-Extra"), QByteArray("yes"));
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
    QCOMPARE(reply->readAll(), QByteArray("late"));
}

void TestLoopbackServer::delayedReplyOutlastsShortClientTimeout()
{
    ScriptedReply delayed = replyWith(200, "too late");
    // Three times kReplyTimeoutMs, so the wait below can succeed only if the client gives up by
    // itself.
    delayed.delayMs = 30000;
    m_server->setReply("/slow", delayed);

    QNetworkRequest request(urlFor(*m_server, "/slow"));
    // Qt aborts the transfer when no data moves for 100 ms and reports it as
    // OperationCanceledError, the same code as an explicit abort().
    request.setTransferTimeout(100);
    ReplyPointer reply(m_manager->get(request));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kReplyTimeoutMs);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(m_server->requestCount("/slow"), 1);
    // cleanup() stops the server while the delay still runs; it must not wait it out.
}

void TestLoopbackServer::neverAnswerHoldsUntilClientAborts()
{
    ScriptedReply silent;
    silent.neverAnswer = true;
    m_server->setReply("/silent", silent);

    ReplyPointer reply(send(*m_manager, "POST", urlFor(*m_server, "/silent?a=1"), "payload"));
    // Waits on the server's record, because the reply itself will not finish. Once the count is 1
    // the body has been read too, so the next line can check it.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/silent"), 1, kReplyTimeoutMs);
    QCOMPARE(m_server->requests().first().body, QByteArray("payload"));
    QVERIFY(!reply->isFinished());

    // abort() finishes the reply within the call, so the state and the error can be checked
    // without running the event loop.
    reply->abort();
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);

    // A new path scripted while the server is running, and served after the abort: the abandoned
    // request must not block later ones.
    m_server->setReply("/after", replyWith(200, "served"));
    ReplyPointer next(send(*m_manager, "GET", urlFor(*m_server, "/after")));
    QTRY_VERIFY_WITH_TIMEOUT(next->isFinished(), kReplyTimeoutMs);
    QCOMPARE(next->readAll(), QByteArray("served"));
}

// With 16 slots the loop sends 20 requests. If an aborted request kept its slot, the 17th would
// wait for a free one, the count would stay at 16 and the comparison with i = 17 would time out.
void TestLoopbackServer::abortedUnansweredRequestsFreeTheirConnections()
{
    ScriptedReply silent;
    silent.neverAnswer = true;
    m_server->setReply("/silent", silent);
    m_server->setReply("/after", replyWith(200, "served"));

    for (int i = 1; i <= LoopbackServer::kMaxConnections + 4; ++i) {
        ReplyPointer reply(send(*m_manager, "GET", urlFor(*m_server, "/silent")));
        // Aborting before the request is recorded could cancel it before it reached the server,
        // and then it would have taken no slot.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/silent"), i, kReplyTimeoutMs);
        reply->abort();
    }
    ReplyPointer next(send(*m_manager, "GET", urlFor(*m_server, "/after")));
    QTRY_VERIFY_WITH_TIMEOUT(next->isFinished(), kReplyTimeoutMs);
    QCOMPARE(next->readAll(), QByteArray("served"));
}

void TestLoopbackServer::stopReleasesUnansweredRequest()
{
    ScriptedReply silent;
    silent.neverAnswer = true;
    m_server->setReply("/silent", silent);

    ReplyPointer reply(send(*m_manager, "GET", urlFor(*m_server, "/silent")));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/silent"), 1, kReplyTimeoutMs);
    m_server->stop();
    // The second call checks that stopping twice does no harm; cleanup() then destroys a server
    // that is already stopped.
    m_server->stop();
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kReplyTimeoutMs);
    // Any error will do, since the test asks only that the client does not take the closed
    // connection for a good answer.
    QVERIFY(reply->error() != QNetworkReply::NoError);
    QVERIFY(reply->readAll().isEmpty());
}

// The client is told to expect 1000 bytes and gets about half of them before the connection
// closes. The Content-Length it reports stays 1000, while the data it can read is shorter.
void TestLoopbackServer::closeMidBodyGivesClientError()
{
    const QByteArray body(1000, 'x');
    ScriptedReply broken = replyWith(200, body);
    broken.closeMidBody = true;
    m_server->setReply("/broken", broken);

    ReplyPointer reply(send(*m_manager, "GET", urlFor(*m_server, "/broken")));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kReplyTimeoutMs);
    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toInt(), body.size());
    QVERIFY(reply->readAll().size() < body.size());
}

void TestLoopbackServer::endlessReplies_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("wantedBytes");
    QTest::addColumn<int>("minimumMs");

    // Far more than one body's worth, and fast.
    // A millisecond between pieces keeps the server from spinning: on a loaded machine a
    // stream at full speed starved the reading thread for tens of seconds.
    ScriptedReply endless = ScriptedReply::endlessChunks(QByteArray(4096, 'e'), "application/json");
    endless.chunkDelayMs = 1;
    // One MiB takes 256 repeats of the 4096-byte piece, so the reply has to go on far beyond its
    // body. A minimum of 0 puts no lower bound on the time.
    QTest::newRow("endless chunks") << endless << 1024 * 1024 << 0;
    // Five bytes, one every 100 ms, repeating the piece.
    QTest::newRow("trickle") << ScriptedReply::trickle("ab", 100, "application/json") << 5 << 350;
}

// An endless reply goes on until the client hangs up, the body repeated in order, and a
// stop ends it at once.
void TestLoopbackServer::endlessReplies()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(int, wantedBytes);
    QFETCH(int, minimumMs);
    m_server->setReply("/endless", reply);

    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    ReplyPointer first(send(*m_manager, "GET", urlFor(*m_server, "/endless")));
    QNetworkReply *raw = first.data();
    connect(raw, &QNetworkReply::readyRead, raw, [raw, &received, wantedBytes] {
        // The data has to be taken before the abort, which closes the reply and drops what is
        // still unread.
        received += raw->readAll();
        if (received.size() >= wantedBytes)
            raw->abort();
    });
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), kReplyTimeoutMs);

    // The last read may bring more than was asked for, so only a lower bound holds, and the loop
    // below compares just the first wantedBytes bytes.
    QVERIFY(received.size() >= wantedBytes);
    QVERIFY(clock.elapsed() >= minimumMs);
    // The modulo wraps the index into the body. With the piece "ab", byte 4 is compared with index
    // 0, an 'a', so the five bytes must read "ababa".
    for (int i = 0; i < wantedBytes; ++i)
        QCOMPARE(received.at(i), reply.body.at(i % reply.body.size()));

    // The server lets go of a reply that would never end.
    QNetworkAccessManager otherManager;
    // Sent through a manager of its own, so that it shares no connection with the reply aborted
    // above.
    ReplyPointer second(send(otherManager, "GET", urlFor(*m_server, "/endless")));
    QNetworkReply *rawSecond = second.data();
    int pieces = 0;
    connect(rawSecond, &QNetworkReply::readyRead, rawSecond, [rawSecond, &pieces] {
        rawSecond->readAll();
        ++pieces;
    });
    // At least one piece must have arrived, so that stop() meets a reply in full flow and not a
    // request still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(pieces > 0, kReplyTimeoutMs);
    QElapsedTimer stopping;
    stopping.start();
    m_server->stop();
    // A stop that waited for the reply to end would not return. Five seconds is far above what a
    // prompt stop needs and still below the general timeout.
    QVERIFY(stopping.elapsed() < kReplyTimeoutMs / 2);
    QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), kReplyTimeoutMs);
}

void TestLoopbackServer::slowBodyArrivesInPieces()
{
    const QByteArray body("0123456789abcdefghijklmnopqrstuvwxyz");
    ScriptedReply slow = replyWith(200, body);
    // The 36 bytes go out as six pieces, 30 ms apart.
    slow.bytesPerChunk = 6;
    slow.chunkDelayMs = 30;
    m_server->setReply("/trickle", slow);

    ReplyPointer reply(send(*m_manager, "GET", urlFor(*m_server, "/trickle")));
    // The spy and the lambda below are both connected before the event loop runs, so no readyRead
    // can be missed.
    QSignalSpy pieces(reply.data(), &QIODevice::readyRead);
    QByteArray received;
    connect(reply.data(), &QIODevice::readyRead, this, [&] { received += reply->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kReplyTimeoutMs);
    received += reply->readAll();
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(received, body);
    // Asks for more than one signal, not for six, because the network and Qt may join neighbouring
    // pieces into one read.
    QVERIFY(pieces.count() > 1);
}

void TestLoopbackServer::piecesGoOutAsScripted_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<qint64>("announcedLength");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<int>("expectedError");

    // The pieces "abc", "" and "defgh", the last two after a pause.
    const int none = -1;
    QTest::newRow("chunked") << true << qint64(-1) << QByteArray("abcdefgh") << none << int(QNetworkReply::NoError);
    QTest::newRow("length of the pieces") << false << qint64(-1) << QByteArray("abcdefgh") << 8
                                          << int(QNetworkReply::NoError);
    // Five bytes are "abc", the empty piece and the first two bytes of "defgh"; the rest is cut
    // off and the client sees a complete reply.
    QTest::newRow("announced length cuts the pieces") << false << qint64(5) << QByteArray("abcde") << 5
                                                      << int(QNetworkReply::NoError);
    // The pieces end after 8 of 100 bytes, so the client still waits for 92 when the connection
    // closes. It keeps the 8 bytes and reports the error.
    QTest::newRow("announced length beyond the pieces closes the connection")
        << false << qint64(100) << QByteArray("abcdefgh") << 100 << int(QNetworkReply::RemoteHostClosedError);
}

void TestLoopbackServer::piecesGoOutAsScripted()
{
    QFETCH(bool, chunked);
    QFETCH(qint64, announcedLength);
    QFETCH(QByteArray, expectedBody);
    QFETCH(int, expectedLength);
    QFETCH(int, expectedError);

    constexpr int pauseMs = 150;
    // This body is replaced by the pieces; if it were sent, the comparison with expectedBody would
    // fail.
    ScriptedReply pieces = replyWith(203, "not sent");
    pieces.contentType = "application/octet-stream";
    // The empty piece matters in the chunked row: an empty chunk marks the end of a chunked body,
    // so sending it as a chunk would lose "defgh".
    pieces.pieces = {{"abc", 0}, {"", pauseMs}, {"defgh", pauseMs}};
    pieces.chunked = chunked;
    pieces.announcedLength = announcedLength;
    m_server->setReply("/pieces", pieces);

    QElapsedTimer timer;
    timer.start();
    ReplyPointer reply(send(*m_manager, "GET", urlFor(*m_server, "/pieces")));
    QByteArray received;
    connect(reply.data(), &QIODevice::readyRead, this, [&] { received += reply->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kReplyTimeoutMs);
    received += reply->readAll();
    QCOMPARE(int(reply->error()), expectedError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 203);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/octet-stream"));
    QCOMPARE(received, expectedBody);
    // Checks the raw header because a missing Content-Length read through toInt() would give 0 and
    // look like an announced empty body.
    if (expectedLength < 0)
        QVERIFY(!reply->hasRawHeader("Content-Length"));
    else
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toInt(), expectedLength);
    // Both pauses count, the empty piece's too: 2 * 150 = 300 ms. This holds for the cut row as
    // well, since its last two bytes come from the third piece.
    QVERIFY(timer.elapsed() >= 2 * pauseMs);
}

void TestLoopbackServer::recordingOffStillAnswers()
{
    m_server->setReply("/counted", replyWith(200, "answer"));
    m_server->setRecording(false);
    ReplyPointer unrecorded(send(*m_manager, "POST", urlFor(*m_server, "/counted"), "{}"));
    QTRY_VERIFY_WITH_TIMEOUT(unrecorded->isFinished(), kReplyTimeoutMs);
    QCOMPARE(unrecorded->readAll(), QByteArray("answer"));
    QVERIFY(m_server->requests().isEmpty());

    m_server->setRecording(true);
    ReplyPointer recorded(send(*m_manager, "GET", urlFor(*m_server, "/counted")));
    QTRY_VERIFY_WITH_TIMEOUT(recorded->isFinished(), kReplyTimeoutMs);
    QCOMPARE(recorded->readAll(), QByteArray("answer"));
    // One, not two: turning recording on again does not bring back the POST answered before.
    QCOMPARE(m_server->requestCount("/counted"), 1);
    QCOMPARE(m_server->requests().first().method, QByteArray("GET"));
}

void TestLoopbackServer::replyQueueRepeatsLastAndFallbackAnswersUnknownPaths()
{
    m_server->setReplies("/queue", {replyWith(500, "first"), replyWith(200, "second")});
    QList<int> statuses;
    QList<QByteArray> bodies;
    // One request more than there are replies, so the third shows that the last reply repeats:
    // 500, 200, 200.
    for (int i = 0; i < 3; ++i) {
        ReplyPointer reply(send(*m_manager, "GET", urlFor(*m_server, "/queue")));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kReplyTimeoutMs);
        statuses.append(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        bodies.append(reply->readAll());
    }
    QCOMPARE(statuses, QList<int>({500, 200, 200}));
    QCOMPARE(bodies, QList<QByteArray>({"first", "second", "second"}));

    // Lies below a scripted path to show that matching is exact and not by prefix. The count of 3
    // further down shows that it is not recorded under "/queue" either.
    ReplyPointer unknown(send(*m_manager, "GET", urlFor(*m_server, "/queue/other")));
    QTRY_VERIFY_WITH_TIMEOUT(unknown->isFinished(), kReplyTimeoutMs);
    QCOMPARE(unknown->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    QVERIFY(unknown->readAll().isEmpty());
    QCOMPARE(m_server->requestCount("/queue"), 3);

    m_server->clearRequests();
    QVERIFY(m_server->requests().isEmpty());
}

void TestLoopbackServer::servesRequestsFromWorkerThread()
{
    // The length is given because the data begins with a zero byte; without it the text would end
    // there and the file would be empty.
    m_server->setFile("/file.bin", QByteArray("\x00\x01\x02", 3), "application/octet-stream");
    QByteArray workerBody;
    // Set last on the worker; a QSignalSpy on QThread::finished would be filled from the
    // worker while this thread reads it.
    std::atomic<bool> workerDone{false};
    QThread *worker = QThread::create([&] {
        // The worker's own manager and event loop, as a worker thread of the code under test has.
        QNetworkAccessManager manager;
        ReplyPointer reply(manager.get(QNetworkRequest(urlFor(*m_server, "/file.bin"))));
        QEventLoop loop;
        // Ends the loop if the reply does not finish, so that the worker comes to its end and
        // wait() below cannot hang.
        QTimer::singleShot(kReplyTimeoutMs, &loop, &QEventLoop::quit);
        connect(reply.data(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        workerBody = reply->readAll();
        // The release store pairs with the acquire load in the wait below: once this thread sees
        // true, it also sees the finished workerBody.
        workerDone.store(true, std::memory_order_release);
    });
    worker->start();
    // Sent while the worker is running, so the server may have both requests in hand at once, from
    // two threads.
    ReplyPointer reply(send(*m_manager, "GET", urlFor(*m_server, "/file.bin")));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished() && workerDone.load(std::memory_order_acquire), kReplyTimeoutMs * 2);
    // The flag is set before the thread has quite ended, and deleting a QThread that is still
    // running aborts the program.
    worker->wait();
    delete worker;
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/octet-stream"));
    QCOMPARE(reply->readAll(), QByteArray("\x00\x01\x02", 3));
    QCOMPARE(workerBody, QByteArray("\x00\x01\x02", 3));
    QCOMPARE(m_server->requestCount("/file.bin"), 2);
}

// Runs under a QCoreApplication: the network classes need an event loop but no display.
QTEST_GUILESS_MAIN(TestLoopbackServer)
#include "tst_loopbackserver.moc"
