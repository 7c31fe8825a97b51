// The local message server, run as a process and asked over real HTTP.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <private/qzipwriter_p.h>

#include "ServerProcess.h"
#include "ServerRoutes.h"
#include "config/BuildConfig.h"
#include "config/CPublicFunction.h"

namespace {
// Limit in milliseconds for one reply, socket step or process run. It must stay well above the
// 3000 ms delay that slowEndpointHoldsItsReplyOnly asks for.
constexpr int kReplyTimeoutMs = 15000;
// Begins the query string with "?", so whatever is added after it has to begin with "&".
const QString kQuery = QStringLiteral("?information_sources=1001");

// Keeps the transport result apart from the answer's content: an HTTP success can still carry an
// error code in its JSON body. A status of 0 means that no HTTP status arrived.
struct HttpResult
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QString contentType;

    // A body that is not a JSON object gives an empty object, so reading "code" from it yields 0
    // rather than a failure.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Creates the parent folders first, so rows can name files such as "messages/English.json" in an
// empty folder. The steps stop at the first one that fails.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Keeps the order of the list, so comparing the result checks the order of the messages too. An
// entry without a text id gives an empty string.
QStringList idsOf(const QJsonArray &messages)
{
    QStringList ids;
    for (const QJsonValue &value : messages)
        ids.append(value.toObject().value(QStringLiteral("id")).toString());
    return ids;
}

// One answer cut out of a raw byte stream by splitResponses.
struct RawResponse
{
    int status = 0;
    QByteArray body;
};

// "METHOD path" with an optional body after a second space.
QByteArray rawRequest(const QString &line, bool last)
{
    // The path must hold no space, since the line is cut at each one.
    const QStringList parts = line.split(' ');
    // Joining the rest again restores spaces inside the body. With only a method and a path,
    // mid(2) is empty and so is the body. The conversion to UTF-8 comes before the length is
    // taken, because Content-Length counts bytes.
    const QByteArray body = parts.mid(2).join(' ').toUtf8();
    QByteArray request = parts.at(0).toLatin1() + ' ' + parts.at(1).toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The server closes the connection after the last answer.
    if (last)
        request += "Connection: close\r\n";
    // The empty line ends the head; the body follows without a line break of its own.
    return request + "\r\n" + body;
}

// Walks through the stream answer by answer, using each Content-Length to find where the next head
// begins. An answer without that header is taken to have no body, and bytes without a complete
// head end the loop.
QList<RawResponse> splitResponses(const QByteArray &stream)
{
    QList<RawResponse> responses;
    int offset = 0;
    // Each search starts at the end of the last body, so an empty line inside a body is not taken
    // for the end of a head.
    for (int headEnd = stream.indexOf("\r\n\r\n"); headEnd >= 0; headEnd = stream.indexOf("\r\n\r\n", offset)) {
        // Cutting at the line feed leaves a carriage return on each line, which the trimming below
        // removes.
        const QList<QByteArray> lines = stream.mid(offset, headEnd - offset).split('\n');
        RawResponse response;
        // From "HTTP/1.1 200 OK" the second word gives 200. A line without a second word gives 0.
        response.status = lines.first().split(' ').value(1).toInt();
        int length = 0;
        for (const QByteArray &line : lines) {
            // The status line has no colon, so it is passed over. Header names are compared in
            // lower case because HTTP ignores their letter case.
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                length = line.mid(colon + 1).trimmed().toInt();
        }
        response.body = stream.mid(headEnd + 4, length);
        responses.append(response);
        // The 4 is the length of the empty line's bytes. With a head ending at 60 and a length of
        // 10, the body is bytes 64 to 73 and the next answer starts at 74.
        offset = headEnd + 4 + length;
    }
    return responses;
}

// An empty member stands for a guest and gives "member_id=&". The values are inserted as they are,
// without percent-encoding. The language comes straight after information_sources, which
// logsOneLinePerRequest relies on.
QString listQuery(const QString &lang, const QString &member, const QString &softwareCode)
{
    return QStringLiteral("%1&lang=%2&source_site=com_english&member_id=%3&pid_last_install_time=-1&software_code=%4")
        .arg(kQuery, lang, member, softwareCode);
}
QByteArray plainPng()
{
    // The picture is small and has a plain colour, as the tests only need it to decode.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A PNG whose text chunk has a damaged checksum: it decodes, and libpng warns about it.
QByteArray pngWithDamagedChunk()
{
    // The inserted chunk gives its length as 5: the 9 bytes are the four-letter type and five
    // bytes of data. The 9 must be passed explicitly, because the text holds a zero byte at which
    // a plain C string would end.
    QByteArray png = plainPng();
    // After the signature (8 bytes) and the header chunk (25 bytes).
    return png.insert(33, QByteArray::fromHex("00000005") + QByteArray("tEXta\0bcd", 9) + QByteArray::fromHex("00000000"));
}
}

// Tests that need no special flags ask the shared m_server, which serves the built-in scenario. A
// test that needs its own flags, folder or log starts another process, so it can't disturb the
// rest.
class TestMessageServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void list_data();
    void list();
    void listMembersAreTextWithServerAddress();
    void bind_data();
    void bind();
    void bindRejectsBadBody();
    void bindFlagAddsBinding();
    void fetchByIdAnswersKnownPairsOnly();
    void fetchByIdFollowsTheListRules_data();
    void fetchByIdFollowsTheListRules();
    void updateWithoutPackage_data();
    void updateWithoutPackage();
    void updateOffersPackage();
    void pictures_data();
    void pictures();
    void failures_data();
    void failures();
    void slowEndpointHoldsItsReplyOnly();
    void logsOneLinePerRequest();
    void pipelinedRequestsAnsweredInOrder_data();
    void pipelinedRequestsAnsweredInOrder();
    void scenarioFolder();
    void badScenario_data();
    void badScenario();
    void byteOrderMarksAreRead();
    void scenarioWarnings_data();
    void scenarioWarnings();
    void problemsComeFirst();
    void checkOnlyDoesNotServe();
    void builtInScenarioIsClean();
    void badArguments_data();
    void badArguments();
    void portInUseIsRefused();

private:
    // A null postBody makes it a GET. A pointer to an empty body is still a POST.
    HttpResult send(const QString &url, const QByteArray *postBody);
    HttpResult get(const QString &url) { return send(url, nullptr); }
    HttpResult post(const QString &url, const QByteArray &body) { return send(url, &body); }

    QNetworkAccessManager m_network;
    ServerProcess m_server;
    // Declared before the server that reads it: members are destroyed in reverse order, so the
    // process goes before its folder is removed.
    QTemporaryDir m_audienceScenario;
    ServerProcess m_audienceServer;
};

void TestMessageServer::initTestCase()
{
    // Every run of the server below is without a runtime folder, where Qt would say so.
    qunsetenv("XDG_RUNTIME_DIR");
    // Started without arguments, so it serves the built-in scenario, where the ids from 101
    // upwards come from.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorOutput()));

    // One message for everyone, then one per rule the list applies.
    QVERIFY(m_audienceScenario.isValid());
    // The file below is opened with a plain QFile, which does not create folders.
    QVERIFY(QDir(m_audienceScenario.path()).mkpath("messages"));
    QFile messages(m_audienceScenario.filePath("messages/English.json"));
    QVERIFY(messages.open(QIODevice::WriteOnly));
    // Each push_message_id is ten times the id, which makes the pairs in
    // fetchByIdFollowsTheListRules easy to check.
    messages.write(R"([
        {"id":"1","push_message_id":"10","title":"Everyone"},
        {"id":"2","push_message_id":"20","title":"Guests","audience":"guest"},
        {"id":"3","push_message_id":"30","title":"Members","audience":"member"},
        {"id":"4","push_message_id":"40","title":"Member 7","member_ids":[7]},
        {"id":"5","push_message_id":"50","title":"Box 9","software_codes":["box-9"]}])");
    // Writes out what is still buffered; the server is another process and sees only what has
    // reached the file.
    messages.close();
    QVERIFY2(m_audienceServer.start({"--scenario", m_audienceScenario.path()}), qPrintable(m_audienceServer.errorOutput()));
}

void TestMessageServer::cleanupTestCase()
{
    m_server.stop();
    m_audienceServer.stop();
}

// Turns an asynchronous request into a blocking call by running the event loop until the reply
// ends or the time limit passes. Other replies of m_network go on meanwhile, which
// slowEndpointHoldsItsReplyOnly uses.
HttpResult TestMessageServer::send(const QString &url, const QByteArray *postBody)
{
    QNetworkRequest request{QUrl(url)};
    // Asks for the reply to come from the server and not from a cache, so each call is a real
    // request.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // No idle connection is left behind to hold up the stop of a server.
    request.setRawHeader("Connection", "close");
    QNetworkReply *reply = nullptr;
    if (postBody) {
        // Tells the server that the body is JSON, even where a test sends something else on
        // purpose.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = m_network.post(request, *postBody);
    } else {
        reply = m_network.get(request);
    }
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The wait is skipped for a reply that has already ended, since its signal would not come
    // again and the wait would use up the whole limit. After a timeout, the result holds whatever
    // has arrived by then.
    if (!reply->isFinished())
        finished.wait(kReplyTimeoutMs);
    HttpResult result;
    // An HTTP status such as 404 or 500 sets an error here, yet the status and the body are still
    // read below.
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply that has been closed can't be read; its body is then left empty.
    if (reply->isOpen())
        result.body = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // The reply is released later from the event loop and must not be used after this call.
    reply->deleteLater();
    return result;
}

void TestMessageServer::list_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("ids");

    // These eight go to everyone. Of the others, 110 goes to guests only, 109 to members only and
    // 111 to both, so the guest row ends in 110, 111 and the member row in 109, 111.
    const QStringList common = {"101", "102", "103", "104", "105", "106", "107", "108"};
    QTest::newRow("guest gets the guest-only message") << "English" << "" << common + QStringList{"110", "111"};
    QTest::newRow("member gets the member-only message") << "English" << "4242" << common + QStringList{"109", "111"};
    QTest::newRow("Arabic") << "Arabic" << "" << QStringList{"201", "202", "203", "204"};
    // The scenario's name is written with a capital, so this row passes only when letter case is
    // ignored.
    QTest::newRow("language in other letter case") << "japanese" << "" << QStringList{"301", "302", "303", "304"};
    // Expects the same ids as the English guest row, since English is the default of the built-in
    // scenario.
    QTest::newRow("unknown language gets the default") << "Klingon" << "" << common + QStringList{"110", "111"};
}

void TestMessageServer::list()
{
    QFETCH(QString, lang);
    QFETCH(QString, member);
    QFETCH(QStringList, ids);

    const HttpResult result = get(m_server.baseUrl() + ServerRoutes::kList + listQuery(lang, member, "guest-1"));
    QCOMPARE(result.error, QNetworkReply::NoError);
    const QJsonObject envelope = result.json();
    // The code has to be a JSON number: the text "200" would fail here before its value is
    // compared.
    QVERIFY(envelope.value("code").isDouble());
    QCOMPARE(envelope.value("code").toInt(), 200);
    QCOMPARE(idsOf(envelope.value("data").toArray()), ids);
}

// Checks the form of the messages and not which ones come: number-like fields are sent as text,
// and fields that only steer the scenario stay off the wire.
void TestMessageServer::listMembersAreTextWithServerAddress()
{
    const HttpResult result = get(m_server.baseUrl() + ServerRoutes::kList + listQuery("English", "", "g"));
    const QJsonArray messages = result.json().value("data").toArray();
    QVERIFY(!messages.isEmpty());
    // Every message has to carry these. The name is_top is not among them, so a message may come
    // without it.
    const QStringList wire = {"id", "push_message_id", "coupon_id", "title", "content", "effective_time",
                              "thumbnail_url", "open_url", "image_url", "is_pop"};
    bool sawTop = false;
    bool sawPop = false;
    bool sawCoupon = false;
    for (const QJsonValue &value : messages) {
        const QJsonObject message = value.toObject();
        for (const QString &key : wire)
            QVERIFY2(message.value(key).isString(), qPrintable(key));
        // Both fields belong to the scenario file: audience decides who gets a message, and
        // age_days is another way to give its time.
        QVERIFY(!message.contains("audience"));
        QVERIFY(!message.contains("age_days"));
        // The address has to be complete, with the port this server was given, since the scenario
        // can't know it in advance.
        QVERIFY(message.value("thumbnail_url").toString().startsWith(m_server.baseUrl() + "/img/"));
        // The three flags gather over all messages: at least one must be pinned, one must pop up
        // and one must have a coupon id above 0, but it need not be the same one.
        sawTop |= message.value("is_top").toString() == "1";
        sawPop |= message.value("is_pop").toString() == "1";
        sawCoupon |= message.value("coupon_id").toString().toInt() > 0;
    }
    QVERIFY(sawTop);
    QVERIFY(sawPop);
    QVERIFY(sawCoupon);
}

void TestMessageServer::bind_data()
{
    QTest::addColumn<QString>("guest");
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("member");

    QTest::newRow("bound guest") << "demo-guest-bound" << 1 << 4242;
    // A guest without a binding is a normal answer with 0 and 0, not an error. The same holds for
    // an empty id.
    QTest::newRow("unbound guest") << "someone-else" << 0 << 0;
    QTest::newRow("empty guest id") << "" << 0 << 0;
}

// The answer is wrapped twice: the envelope holds check_result, an encrypted text, and that text
// decrypts to a second JSON object with the binding.
void TestMessageServer::bind()
{
    QFETCH(QString, guest);
    QFETCH(int, bound);
    QFETCH(int, member);

    const QByteArray body = QJsonDocument(QJsonObject{{"software_code", guest}, {"information_sources", "1001"}})
                                .toJson(QJsonDocument::Compact);
    const HttpResult result = post(m_server.baseUrl() + ServerRoutes::kBind, body);
    QCOMPARE(result.error, QNetworkReply::NoError);
    QCOMPARE(result.json().value("code").toInt(), 200);
    const QString cipher = result.json().value("data").toObject().value("check_result").toString();
    QVERIFY(!cipher.isEmpty());
    // Decrypted with the project's own function and key, so the test fails when the server's
    // encryption no longer fits them.
    const QString plain = CPublicFunction::Decrypt(cipher, QLatin1String(BuildConfig::kCipherKey));
    const QJsonObject answer = QJsonDocument::fromJson(plain.toUtf8()).object();
    // As with the envelope's code, the flag must be a number and not a text or a boolean.
    QVERIFY(answer.value("is_bind_member").isDouble());
    QCOMPARE(answer.value("is_bind_member").toInt(), bound);
    QCOMPARE(answer.value("member_id").toInt(), member);
}

void TestMessageServer::bindRejectsBadBody()
{
    // A form-style body is not JSON. The refusal comes as code 400 inside the envelope, while the
    // HTTP exchange itself succeeds.
    const HttpResult result = post(m_server.baseUrl() + ServerRoutes::kBind, "software_code=x");
    QCOMPARE(result.error, QNetworkReply::NoError);
    QCOMPARE(result.json().value("code").toInt(), 400);
    QVERIFY(!result.json().contains("data"));
}

void TestMessageServer::bindFlagAddsBinding()
{
    ServerProcess server;
    // The flag has the form guest=member, here the guest "flag-guest" and the member 77.
    QVERIFY(server.start({"--bind", "flag-guest=77"}));
    const HttpResult result = post(server.baseUrl() + ServerRoutes::kBind, R"({"software_code":"flag-guest","information_sources":""})");
    const QString plain = CPublicFunction::Decrypt(result.json().value("data").toObject().value("check_result").toString(),
                                                   QLatin1String(BuildConfig::kCipherKey));
    // Compares the decrypted text itself and not its parsed content, so the order of the keys and
    // the absence of spaces count too.
    QCOMPARE(plain, QStringLiteral(R"({"is_bind_member":1,"member_id":77})"));
}

void TestMessageServer::fetchByIdAnswersKnownPairsOnly()
{
    // Two pairs are right: 103 with 9103 and 101 with 9101. The id 102 exists but comes with a
    // wrong push_message_id, and 999 is unknown. Both are left out without an error.
    const QByteArray body =
        R"({"ids":[{"id":103,"push_message_id":9103},{"id":102,"push_message_id":1},{"id":999,"push_message_id":9},{"id":101,"push_message_id":9101}]})";
    const HttpResult result = post(m_server.baseUrl() + ServerRoutes::kById + kQuery + "&lang=English", body);
    QCOMPARE(result.error, QNetworkReply::NoError);
    QCOMPARE(result.json().value("code").toInt(), 200);
    // The answer follows the order of the request, 103 before 101, and not that of the list.
    QCOMPARE(idsOf(result.json().value("data").toArray()), (QStringList{"103", "101"}));

    const HttpResult arabic = post(m_server.baseUrl() + ServerRoutes::kById + kQuery + "&lang=Arabic", body);
    // The same pairs under Arabic find nothing, because only the messages of the named language
    // are searched.
    QVERIFY(arabic.json().value("data").toArray().isEmpty());
}

void TestMessageServer::fetchByIdFollowsTheListRules_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("softwareCode");
    QTest::addColumn<QStringList>("ids");

    // Message 1 is for everyone and 2 for guests. Messages 3 to 5 need a member, member 7 or the
    // installation "box-9".
    QTest::newRow("guest") << "" << "other" << QStringList{"1", "2"};
    QTest::newRow("any member") << "5" << "other" << QStringList{"1", "3"};
    QTest::newRow("listed member") << "7" << "other" << QStringList{"1", "3", "4"};
    QTest::newRow("guest on a listed installation") << "" << "box-9" << QStringList{"1", "2", "5"};
    // The rules add up: as a member this user gets 3, as member 7 also 4, and through the
    // installation also 5.
    QTest::newRow("member on a listed installation") << "7" << "box-9" << QStringList{"1", "3", "4", "5"};
}

// The fetch by id carries no user of its own: it is answered for the user of the
// list request before it, or for the member_id and software_code it names.
void TestMessageServer::fetchByIdFollowsTheListRules()
{
    QFETCH(QString, member);
    QFETCH(QString, softwareCode);
    QFETCH(QStringList, ids);

    // Asks for all five messages each time, so what is missing from the answer was held back by
    // the rules and not by the request.
    const QByteArray allPairs = R"({"ids":[{"id":1,"push_message_id":10},{"id":2,"push_message_id":20},)"
                                R"({"id":3,"push_message_id":30},{"id":4,"push_message_id":40},)"
                                R"({"id":5,"push_message_id":50}]})";
    const QString byId = m_audienceServer.baseUrl() + ServerRoutes::kById + kQuery + "&lang=English";
    // Has to come before the fetch by id below, which names no user and is answered for the one
    // given here.
    const HttpResult list = get(m_audienceServer.baseUrl() + ServerRoutes::kList + listQuery("English", member, softwareCode));
    QCOMPARE(idsOf(list.json().value("data").toArray()), ids);
    // The list and the fetch by id must agree, or a user could fetch a message that the list keeps
    // from them.
    QCOMPARE(idsOf(post(byId, allPairs).json().value("data").toArray()), ids);

    // Named in the request, the user need not have asked for the list first.
    get(m_audienceServer.baseUrl() + ServerRoutes::kList + listQuery("English", "", "someone-else"));
    // The last list request was for the guest "someone-else", who would get 1 and 2. The row for
    // member 5 expects 1 and 3, so it passes only when the named user takes precedence.
    const QString named = byId + "&member_id=" + member + "&software_code=" + softwareCode;
    QCOMPARE(idsOf(post(named, allPairs).json().value("data").toArray()), ids);
}

void TestMessageServer::updateWithoutPackage_data()
{
    // The shared server runs without a package, so each of the three queries has to be answered
    // with code 0.
    QTest::addColumn<QString>("query");
    QTest::newRow("macOS, nothing offered") << kQuery + "&system=2";
    QTest::newRow("other system") << kQuery + "&system=1";
    QTest::newRow("no system") << kQuery;
}

void TestMessageServer::updateWithoutPackage()
{
    QFETCH(QString, query);
    const HttpResult result = get(m_server.baseUrl() + ServerRoutes::kUpdate + query);
    QCOMPARE(result.error, QNetworkReply::NoError);
    // Separates a real 0 from a missing or non-number code, which toInt() would also turn into 0.
    QVERIFY(result.json().value("code").isDouble());
    QCOMPARE(result.json().value("code").toInt(), 0);
}

// Goes the way of a client: ask for an update, read the address from the offer, then download from
// it and compare the bytes.
void TestMessageServer::updateOffersPackage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zipPath = dir.filePath("RQMessageCenter-3.9.0.zip");
    {
        QZipWriter zip(zipPath);
        // The content is never loaded; it only has to come back unchanged.
        zip.addFile("libRQMessageCenter.so", QByteArray("not really a library"));
        // Completes the archive, which has to be whole on disk before it is read below and offered
        // by the server.
        zip.close();
    }
    QFile zipFile(zipPath);
    QVERIFY(zipFile.open(QIODevice::ReadOnly));
    const QByteArray zipBytes = zipFile.readAll();

    ServerProcess server;
    QVERIFY(server.start({"--package", zipPath, "--package-version", "3.9.0"}));
    const HttpResult offer = get(server.baseUrl() + ServerRoutes::kUpdate + kQuery + "&system=2");
    QCOMPARE(offer.json().value("code").toInt(), 1);
    const QJsonObject data = offer.json().value("data").toObject();
    QCOMPARE(data.value("ver").toString(), QStringLiteral("3.9.0"));
    // The address is made of the server's own address, "/packages/" and the file name without its
    // folder.
    QCOMPARE(data.value("url").toString(), server.baseUrl() + "/packages/RQMessageCenter-3.9.0.zip");

    const HttpResult package = get(data.value("url").toString());
    QCOMPARE(package.error, QNetworkReply::NoError);
    QCOMPARE(package.body, zipBytes);
    // Only the offered file is served under that path; other names give 404.
    QCOMPARE(get(server.baseUrl() + "/packages/other.zip").status, 404);
    // The package is offered for system 2 only. Any other system still gets code 0.
    QCOMPARE(get(server.baseUrl() + ServerRoutes::kUpdate + kQuery + "&system=1").json().value("code").toInt(), 0);
}

void TestMessageServer::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<bool>("animated");

    QTest::newRow("PNG banner") << "banner-welcome.png" << QByteArray("png") << "image/png" << false;
    // The file ends in .jpg, but Qt's name for the format is "jpeg".
    QTest::newRow("JPEG photo") << "photo-week.jpg" << QByteArray("jpeg") << "image/jpeg" << false;
    QTest::newRow("animated GIF") << "promo.gif" << QByteArray("gif") << "image/gif" << true;
    QTest::newRow("animated GIF icon") << "icon-spark.gif" << QByteArray("gif") << "image/gif" << true;
}

void TestMessageServer::pictures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QString, mime);
    QFETCH(bool, animated);

    const HttpResult result = get(m_server.baseUrl() + "/img/" + name);
    QCOMPARE(result.error, QNetworkReply::NoError);
    // The content type is compared as a whole, so a charset added to it would fail the test.
    QCOMPARE(result.contentType, mime);
    // Left unopened, since QImageReader opens its device by itself.
    QBuffer buffer;
    buffer.setData(result.body);
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), format);
    QVERIFY(!reader.read().isNull());

    // The first buffer has been read already, so the movie gets a fresh one that starts at the
    // beginning.
    QBuffer movieBuffer;
    movieBuffer.setData(result.body);
    QMovie movie(&movieBuffer);
    // A still picture reports at most one frame, an animation several.
    QCOMPARE(movie.frameCount() > 1, animated);
}

void TestMessageServer::failures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("json");

    // A plain endpoint name fails at the HTTP level, though the body is still an envelope with
    // code 500.
    QTest::newRow("HTTP error") << "list" << QNetworkReply::InternalServerError << 500 << true;
    // With "=code" the HTTP exchange succeeds and only the envelope's code reports the failure.
    QTest::newRow("error envelope") << "list=code" << QNetworkReply::NoError << 500 << true;
    // With "=garbage" the body does not parse. The expected code 0 is just what an empty object
    // yields.
    QTest::newRow("not JSON") << "list=garbage" << QNetworkReply::NoError << 0 << false;
}

// Checks the three layers apart: the transport error, whether the body parses, and the code in the
// envelope. In none of the cases may there be a "data" entry.
void TestMessageServer::failures()
{
    QFETCH(QString, failure);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(int, code);
    QFETCH(bool, json);

    ServerProcess server;
    QVERIFY(server.start({"--fail", failure}));
    const HttpResult list = get(server.baseUrl() + ServerRoutes::kList + listQuery("English", "", "g"));
    QCOMPARE(list.error, error);
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(list.body, &parse);
    QCOMPARE(parse.error == QJsonParseError::NoError, json);
    QCOMPARE(doc.object().value("code").toInt(), code);
    QVERIFY(!doc.object().contains("data"));

    // Only the named endpoint fails.
    const HttpResult bind = post(server.baseUrl() + ServerRoutes::kBind, R"({"software_code":"g","information_sources":""})");
    QCOMPARE(bind.json().value("code").toInt(), 200);
}

void TestMessageServer::slowEndpointHoldsItsReplyOnly()
{
    ServerProcess server;
    QVERIFY(server.start({"--slow", "list=3000"}));
    // Sent by hand because send() would wait for the reply, and the second request has to go out
    // while this one is pending.
    QNetworkRequest slowRequest{QUrl(server.baseUrl() + ServerRoutes::kList + listQuery("English", "", "g"))};
    slowRequest.setRawHeader("Connection", "close");
    QNetworkReply *slow = m_network.get(slowRequest);
    // Made before the call to get() below, which runs the event loop and so handles this reply's
    // signals too.
    QSignalSpy slowFinished(slow, &QNetworkReply::finished);

    // Another endpoint answers while the slow one still holds its reply.
    const HttpResult update = get(server.baseUrl() + ServerRoutes::kUpdate + kQuery + "&system=2");
    QCOMPARE(update.error, QNetworkReply::NoError);
    // Holds only if the update took less than the 3000 ms of delay; an answer that waited its turn
    // behind the slow one would fail here.
    QVERIFY(!slow->isFinished());

    QVERIFY(slowFinished.wait(kReplyTimeoutMs));
    QCOMPARE(slow->error(), QNetworkReply::NoError);
    // The delay changes nothing in the answer: it is the normal list envelope.
    QCOMPARE(QJsonDocument::fromJson(slow->readAll()).object().value("code").toInt(), 200);
    slow->deleteLater();
}

void TestMessageServer::logsOneLinePerRequest()
{
    // A server of its own, because the log of the shared one also holds the requests of other
    // tests.
    ServerProcess server;
    QVERIFY(server.start());
    get(server.baseUrl() + ServerRoutes::kList + listQuery("Arabic", "", "log-guest"));
    post(server.baseUrl() + ServerRoutes::kBind, R"({"software_code":"log-guest","information_sources":"1001"})");
    get(server.baseUrl() + "/img/none.png");

    QStringList lines;
    // The macro repeats the assignment at each poll, so the lines checked further down are those
    // of the last look. Three requests and one line from the start make four.
    QTRY_COMPARE_WITH_TIMEOUT((lines = server.output().split('\n', Qt::SkipEmptyParts)).size(), 4, kReplyTimeoutMs);
    // The server writes a request's line once its reply is sent, from the thread that served
    // it: two requests in a row may be logged in either order.
    const auto lineWith = [&lines](const QString &text) {
        // Gives the line only if exactly one contains the text. A line written twice gives an
        // empty string, just as a missing one does, and fails the checks below.
        const QStringList found = lines.filter(text);
        return found.size() == 1 ? found.first() : QString();
    };
    // Matches only the start of the query; the rest of the line, with the status, is checked next.
    const QString list = lineWith(QStringLiteral("GET /api/messages?information_sources=1001&lang=Arabic"));
    QVERIFY(list.contains("-> 200"));
    const QString bind = lineWith(QStringLiteral("POST /api/guest/check-bind -> 200"));
    // For a POST, the log line carries the body as well. Only its beginning is compared.
    QVERIFY(bind.contains(R"(body={"software_code":"log-guest")"));
    QVERIFY(!lineWith(QStringLiteral("GET /img/none.png -> 404")).isEmpty());
}

void TestMessageServer::pipelinedRequestsAnsweredInOrder_data()
{
    QTest::addColumn<QStringList>("requests");

    // Different pictures, so answers sent in the wrong order would have the wrong bodies.
    QTest::newRow("three pictures") << QStringList{"GET /img/icon-news.png", "GET /img/icon-long.png",
                                                   "GET /img/icon-welcome.png"};
    // The server has to take exactly the body's bytes before it reads the next request, and the
    // 404 in the middle must neither close the connection nor lose its place.
    QTest::newRow("a body, then an unknown picture") << QStringList{
        R"(POST /api/guest/check-bind {"software_code":"demo-guest-bound","information_sources":"1001"})",
        "GET /img/none.png", "GET /img/icon-spark.gif"};
}

// Each request is first sent alone to learn the right answer. Then all are sent together over one
// connection, and the answers must match in number, order and content.
void TestMessageServer::pipelinedRequestsAnsweredInOrder()
{
    QFETCH(QStringList, requests);

    QList<RawResponse> expected;
    QByteArray batch;
    for (int i = 0; i < requests.size(); ++i) {
        const QStringList parts = requests.at(i).split(' ');
        const QString url = m_server.baseUrl() + parts.at(1);
        // Goes through the normal client, one connection for each request, as the reference to
        // compare with.
        const HttpResult alone = parts.at(0) == "POST" ? post(url, parts.mid(2).join(' ').toUtf8()) : get(url);
        expected.append({alone.status, alone.body});
        // Only the last request asks for the connection to be closed; an earlier one would cut off
        // the requests behind it.
        batch += rawRequest(requests.at(i), i + 1 == requests.size());
    }

    // Like a client that pipelines: every request in one write on one connection.
    QTcpSocket socket;
    // The port was chosen when the server started, so it is read from the server's address.
    socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(m_server.baseUrl()).port()));
    QVERIFY(socket.waitForConnected(kReplyTimeoutMs));
    // Made before the write, so that the closing can't be missed.
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    // Checks only that the bytes were accepted for sending. They go out while the wait below runs
    // the event loop.
    QCOMPARE(socket.write(batch), qint64(batch.size()));
    // The closing of the connection marks the end of the last answer, so nothing here has to know
    // the total length.
    QVERIFY(closed.wait(kReplyTimeoutMs));

    // What was received before the closing can still be read from the socket.
    const QList<RawResponse> responses = splitResponses(socket.readAll());
    // Also guards the loop below, which reads both lists at the same positions.
    QCOMPARE(responses.size(), expected.size());
    for (int i = 0; i < responses.size(); ++i) {
        QCOMPARE(responses.at(i).status, expected.at(i).status);
        // Makes sure that two empty bodies can't pass for a match; the 404 answer has to have one
        // too.
        QVERIFY(!expected.at(i).body.isEmpty());
        QCOMPARE(responses.at(i).body, expected.at(i).body);
    }
}

void TestMessageServer::scenarioFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("messages"));
    QVERIFY(QDir(dir.path()).mkpath("pictures"));
    QFile settings(dir.filePath("scenario.json"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The picture drawn.png has no file in the folder: the server draws it from this entry.
    settings.write(R"({"name":"tiny","default_language":"German","bindings":{"g7":7},
                      "pictures":[{"file":"drawn.png","kind":"icon","text":"D"}]})");
    settings.close();
    QFile messages(dir.filePath("messages/German.json"));
    QVERIFY(messages.open(QIODevice::WriteOnly));
    // The placeholder {base} stands for the server's own address and is replaced when the list is
    // sent.
    messages.write(R"([{"id":"1","push_message_id":"10","title":"Hallo","thumbnail_url":"{base}/img/own.png"}])");
    messages.close();
    QImage own(8, 8, QImage::Format_RGB32);
    own.fill(Qt::red);
    QVERIFY(own.save(dir.filePath("pictures/own.png")));
    // The explicit format makes Qt write a PNG despite the name ending in .jpg.
    QVERIFY(own.save(dir.filePath("pictures/misnamed.jpg"), "PNG"));

    ServerProcess server;
    QVERIFY(server.start({"--scenario", dir.path()}));
    QVERIFY(server.output().contains("scenario 'tiny'"));
    // Asks for English, which this folder lacks, so the answer comes from the default language,
    // German.
    const QJsonArray list = get(server.baseUrl() + ServerRoutes::kList + listQuery("English", "", "g7"))
                                .json().value("data").toArray();
    QCOMPARE(idsOf(list), QStringList{"1"});
    const QString icon = list.at(0).toObject().value("thumbnail_url").toString();
    QCOMPARE(icon, server.baseUrl() + "/img/own.png");
    // The red pixel shows that the folder's own file is served and not a drawn picture.
    QCOMPARE(QImage::fromData(get(icon).body).pixelColor(0, 0), QColor(Qt::red));
    QVERIFY(!QImage::fromData(get(server.baseUrl() + "/img/drawn.png").body).isNull());
    // Served as what it is, whatever its name says.
    QCOMPARE(get(server.baseUrl() + "/img/misnamed.jpg").contentType, QStringLiteral("image/png"));
}

void TestMessageServer::badScenario_data()
{
    // Each file is "relative path", a line break, then its content; a scenario without
    // messages gets one good message in English.
    QTest::addColumn<QStringList>("files");
    // The text expected right behind the folder's path. It may stop short of the whole message, as
    // only its presence is checked.
    QTest::addColumn<QString>("problem");

    // Line numbers count the file's content, without the path line in front. A missing field has
    // no line of its own, so the line where its message begins is named, here 2.
    QTest::newRow("message without id") << QStringList{"messages/English.json\n[\n {\"title\": \"A\"}\n]"}
                                        << R"(messages/English.json:2: [0]: "id" is missing)";
    QTest::newRow("message without title") << QStringList{"messages/English.json\n[\n {\"id\": \"1\"},\n {\"id\": \"2\"}\n]"}
                                           << R"(messages/English.json:3: [1]: "title" is missing)";
    QTest::newRow("blank title") << QStringList{"messages/English.json\n[{\"id\": \"1\",\n \"title\": \" \"}]"}
                                 << "messages/English.json:2: [0].title: must not be empty";
    QTest::newRow("id as a number") << QStringList{"messages/English.json\n[{\"id\": 1,\n \"title\": \"A\"}]"}
                                    << "messages/English.json:1: [0].id: must be a text (in double quotes)";
    QTest::newRow("id not a number") << QStringList{"messages/English.json\n[{\"title\": \"A\",\n \"id\": \"x1\"}]"}
                                     << "messages/English.json:2: [0].id: must be a whole number";
    // The messages may also stand in an object under "messages"; the path then starts with
    // messages[0] instead of [0]. The line break at the end of the expected text makes sure that
    // nothing follows it.
    QTest::newRow("flag not a number") << QStringList{"messages/English.json\n{\"messages\": [\n{\"id\": \"1\", \"title\": \"A\",\n \"is_pop\": \"yes\"}]}"}
                                       << "messages/English.json:3: messages[0].is_pop: write \"0\" or \"1\"\n";
    // A number gets the added hint about double quotes, which the row above, with a text, must not
    // get.
    QTest::newRow("flag as a JSON number") << QStringList{"messages/English.json\n[{\"id\": \"1\", \"title\": \"A\",\n \"is_top\": 1}]"}
                                           << "messages/English.json:2: [0].is_top: write \"0\" or \"1\", in double quotes\n";
    QTest::newRow("unknown message field") << QStringList{"messages/English.json\n[{\"id\": \"1\", \"title\": \"A\",\n \"thumbnail\": \"x\"}]"}
                                           << "messages/English.json:2: [0].thumbnail: unknown field; did you mean \"thumbnail_url\"?";
    // No known name is close enough to suggest, so the known ones are listed instead.
    QTest::newRow("unknown field far from every name") << QStringList{"messages/English.json\n[{\"id\": \"1\", \"title\": \"A\",\n \"colour\": \"x\"}]"}
                                                       << "messages/English.json:2: [0].colour: unknown field; known here: title,";
    QTest::newRow("misspelt picture field") << QStringList{"scenario.json\n{\"pictures\": [\n {\"file\": \"a.png\", \"kind\": \"icon\",\n  \"color\": \"red\"}]}"}
                                            << "scenario.json:3: pictures[0].color: unknown field; did you mean \"colour\"?";
    QTest::newRow("duplicate key") << QStringList{"messages/English.json\n[{\"id\": \"1\", \"title\": \"A\",\n\n \"title\": \"B\"}]"}
                                   << "messages/English.json:3: [0].title: given twice (first on line 1); only the last would count";
    QTest::newRow("duplicate key in scenario.json") << QStringList{"scenario.json\n{\"bindings\": {\"g\": 1,\n \"g\": 2}}"}
                                                    << "scenario.json:2: bindings.g: given twice (first on line 1)";
    // Columns count from 1: in the second line the closing brace is at 26 and the comma at 27.
    QTest::newRow("trailing comma in a list") << QStringList{"messages/English.json\n[\n {\"id\": \"1\", \"title\": \"A\"},\n]"}
                                              << "messages/English.json:2: column 27: remove this comma before the closing ]";
    QTest::newRow("trailing comma in an object") << QStringList{"messages/English.json\n[{\"id\": \"1\", \"title\": \"A\",\n\n }]"}
                                                 << "messages/English.json:1: column 26: remove this comma before the closing }";
    QTest::newRow("byte-order mark and a problem") << QStringList{QString::fromUtf8("messages/English.json\n\xEF\xBB\xBF[{\"id\": \"1\", \"title\": \"A\",\n \"thumbnail\": \"x\"}]")}
                                                   << "messages/English.json:2: [0].thumbnail: unknown field";
    QTest::newRow("unknown audience") << QStringList{"messages/English.json\n[{\"id\": \"1\", \"title\": \"A\",\n\n \"audience\": \"guests\"}]"}
                                      << "messages/English.json:3: [0].audience: must be one of all, guest, member";
    QTest::newRow("member ids not numbers") << QStringList{"messages/English.json\n[{\"id\": \"1\", \"title\": \"A\",\n \"member_ids\": [\"x\"]}]"}
                                            << "messages/English.json:2: [0].member_ids[0]: must be a whole number";
    // Each field sets the message's time, so having both would leave it open which one counts.
    QTest::newRow("age and effective time") << QStringList{"messages/English.json\n[{\"id\": \"1\", \"title\": \"A\", \"effective_time\": \"1\",\n \"age_days\": 2}]"}
                                            << "messages/English.json:2: [0].age_days: give either age_days or effective_time";
    QTest::newRow("misspelt messages key") << QStringList{"messages/English.json\n{\"mesages\": []}"}
                                           << R"(messages/English.json:1: mesages: unknown field; did you mean "messages"?)";
    QTest::newRow("unknown key beside messages") << QStringList{"messages/English.json\n{\"messages\": [],\n \"extra\": 1}"}
                                                 << "messages/English.json:2: extra: unknown field";
    QTest::newRow("JSON syntax") << QStringList{"messages/English.json\n[\n {\"id\": \"1\",\n  \"title\": }\n]"}
                                 << "messages/English.json:3: column 13: not valid JSON";
    // Language names come from the file names, and a space is not allowed in them.
    QTest::newRow("language file name") << QStringList{"messages/Eng lish.json\n[]"}
                                        << "messages/Eng lish.json: the file name must be a language name";
    QTest::newRow("unknown top-level key") << QStringList{"scenario.json\n{\"name\": \"x\",\n \"nmae\": \"y\"}"}
                                           << "scenario.json:2: nmae: unknown field; did you mean \"name\"?";
    QTest::newRow("name not a text") << QStringList{"scenario.json\n{\"name\": 3}"}
                                     << "scenario.json:1: name: must be a text";
    QTest::newRow("binding not a member id") << QStringList{"scenario.json\n{\"bindings\": {\n \"g\": \"abc\"}}"}
                                             << "scenario.json:2: bindings.g: must be a whole number from 0 to";
    // This row has no messages file, so badScenario adds an English one, and German has none.
    QTest::newRow("default language without messages") << QStringList{"scenario.json\n{\"default_language\": \"German\"}"}
                                                       << "scenario.json: default_language: there is no";
    QTest::newRow("update package missing") << QStringList{"scenario.json\n{\"update\": {\"version\": \"3.9.0\",\n \"file\": \"none.zip\"}}"}
                                            << "scenario.json:2: update.file: no such file";
    QTest::newRow("unknown colour") << QStringList{"scenario.json\n{\"pictures\": [\n {\"file\": \"a.png\", \"kind\": \"icon\",\n  \"colour\": \"bluish\"}]}"}
                                    << "scenario.json:3: pictures[0].colour: unknown colour 'bluish'";
    QTest::newRow("unknown kind") << QStringList{"scenario.json\n{\"pictures\": [\n {\"file\": \"a.png\", \"kind\": \"photo\"}]}"}
                                  << "scenario.json:2: pictures[0].kind: must be one of icon, banner";
    QTest::newRow("picture without file") << QStringList{"scenario.json\n{\"pictures\": [\n {\"kind\": \"icon\"}]}"}
                                          << R"(scenario.json:2: pictures[0]: "file" is missing)";
    QTest::newRow("picture file in a folder") << QStringList{"scenario.json\n{\"pictures\": [{\"file\": \"x/a.png\", \"kind\": \"icon\"}]}"}
                                              << "scenario.json:1: pictures[0].file: must be a plain file name";
    QTest::newRow("too many frames") << QStringList{"scenario.json\n{\"pictures\": [{\"file\": \"a.gif\", \"kind\": \"animation\",\n \"frames\": 5000}]}"}
                                     << "scenario.json:2: pictures[0].frames: must be a whole number from 1 to 200";
    QTest::newRow("too wide") << QStringList{"scenario.json\n{\"pictures\": [{\"file\": \"a.png\", \"kind\": \"banner\",\n \"width\": 5000, \"height\": 10}]}"}
                              << "scenario.json:2: pictures[0].width: must be a whole number from 1 to 2000";
    // Each value is within its own limit, but 2000 x 2000 x 20 makes 80000000 pixels, twice what
    // is allowed. The problem therefore belongs to the whole picture and not to one field.
    QTest::newRow("too many pixels") << QStringList{"scenario.json\n{\"pictures\": [\n{\"file\": \"a.gif\", \"kind\": \"animation\", \"width\": 2000, \"height\": 2000, \"frames\": 20}]}"}
                                     << "scenario.json:2: pictures[0]: 2000 x 2000 pixels in 20 frames is more than 40000000 pixels";
    // The number 3 is in range; it is the .png name that rules out several frames.
    QTest::newRow("frames of a still picture") << QStringList{"scenario.json\n{\"pictures\": [{\"file\": \"a.png\", \"kind\": \"icon\", \"frames\": 3}]}"}
                                               << "scenario.json:1: pictures[0].frames: more than one frame needs a .gif file";
    QTest::newRow("picture file that does not decode") << QStringList{"pictures/fake.png\nnot a picture"}
                                                       << "pictures/fake.png: is not a picture that can be decoded";
    QTest::newRow("unknown window text") << QStringList{"language/Hebrew.ini\n[language]\nMessage Centre=x"}
                                         << "language/Hebrew.ini:2: Message Centre: unknown text; did you mean \"Message Center\"?";
    // A missing group has no place in the file, so no line number is given.
    QTest::newRow("language file without its group") << QStringList{"language/Hebrew.ini\nClose=x"}
                                                     << "language/Hebrew.ini: has no [language] group";
    QTest::newRow("missing picture not a file name") << QStringList{"scenario.json\n{\"missing_pictures\": [\n \"img/x.png\"]}"}
                                                     << "scenario.json:2: missing_pictures[0]: must be a plain file name";
    QTest::newRow("right-to-left list") << QStringList{"scenario.json\n{\"rtl_languages\": [\"Hebrew\",\n 4]}"}
                                        << "scenario.json:2: rtl_languages[1]: must be a language name";
}

// Writes the row's files into an empty folder, then expects the same refusal from a check and from
// an attempt to serve.
void TestMessageServer::badScenario()
{
    QFETCH(QStringList, files);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    bool hasMessages = false;
    for (const QString &file : qAsConst(files)) {
        // Only the first line break separates path and content; "scenario.json" followed by two
        // lines of JSON keeps the break between those two.
        const int split = file.indexOf('\n');
        QVERIFY(writeFile(dir.filePath(file.left(split)), file.mid(split + 1).toUtf8()));
        hasMessages |= file.startsWith("messages/");
    }
    // The added file is faultless, so the row's own fault is the one reported.
    if (!hasMessages)
        QVERIFY(writeFile(dir.filePath("messages/English.json"), R"([{"id": "1", "title": "A"}])"));

    // Refused the same when checked and when it was to be served.
    for (const QStringList &mode : {QStringList{"--check"}, QStringList{"--port", "0"}}) {
        QString errors;
        // Exit code 2 marks a refusal. A server that began to serve would not end by itself.
        QCOMPARE(ServerProcess::runToExit(mode + QStringList{"--scenario", dir.path()}, &errors), 2);
        // On a mismatch, the whole error output is printed, which shows what was reported instead.
        QVERIFY2(errors.contains(dir.path() + "/" + problem), qPrintable(errors));
        // Nothing may be printed ahead of the heading.
        QVERIFY2(errors.startsWith("message-server: the scenario "), qPrintable(errors));
    }
}

// Files saved by editors that begin UTF-8 text with a byte-order mark are read as the plug-in
// reads them, with their lines counted as without it.
void TestMessageServer::byteOrderMarksAreRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Put in front of all three kinds of file, as each is read in its own way: settings, messages
    // and window texts.
    const QByteArray bom = "\xEF\xBB\xBF";
    QVERIFY(writeFile(dir.filePath("scenario.json"), bom + R"({"name": "marked", "default_language": "Hebrew"})"));
    // Carriage returns are mixed in as well, as editors that write the mark often use them.
    QVERIFY(writeFile(dir.filePath("messages/Hebrew.json"), bom + "{\"messages\": [\r\n {\"id\": \"1\", \"title\": \"A\"}]}"));
    QVERIFY(writeFile(dir.filePath("language/Hebrew.ini"), bom + "[language]\r\nClose=x\r\n"));
    // Run directly and not through runToExit, because the standard output is checked too.
    QProcess process;
    process.start(ServerProcess::program(), {"--check", "--scenario", dir.path()});
    QVERIFY(process.waitForFinished(kReplyTimeoutMs));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 0);
    // An empty error output means no warning either, so the mark was not taken for content.
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
    // The name can only be right if scenario.json was really parsed behind its mark.
    QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains("scenario 'marked'"));
}

void TestMessageServer::scenarioWarnings_data()
{
    // Each file is "relative path", a line break, then its content; the warning is expected
    // on stderr of a check that passes, or no warning at all when it is empty.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("warning");
    // A faultless message with one more field, whose name and value each row fills in. The field
    // is on the second line of the content, hence the 2 in the expected warnings.
    const QString message = "messages/English.json\n[{\"id\": \"1\", \"title\": \"A\",\n \"%1\": \"%2\"}]";
    QTest::newRow("icon the server does not serve") << QStringList{message.arg("thumbnail_url", "{base}/img/nope.png")}
        << "messages/English.json:2: [0].thumbnail_url: warning: the server serves no picture nope.png under {base}/img/";
    // The part from "?" on is not part of the picture's name, so the warning names banner.gif.
    QTest::newRow("picture the server does not serve") << QStringList{message.arg("image_url", "{base}/img/banner.gif?v=2")}
        << "messages/English.json:2: [0].image_url: warning: the server serves no picture banner.gif under {base}/img/";
    // A picture described in scenario.json counts as served although no file of that name exists.
    QTest::newRow("a drawn picture") << QStringList{message.arg("image_url", "{base}/img/drawn.png"),
                                                    "scenario.json\n{\"pictures\": [{\"file\": \"drawn.png\", \"kind\": \"icon\"}]}"}
                                     << QString();
    // The content is left empty here; scenarioWarnings puts a real PNG in its place.
    QTest::newRow("a picture file") << QStringList{message.arg("thumbnail_url", "{base}/img/own.png"), "pictures/own.png\n" + QString()}
                                    << QString();
    // Addresses outside {base} are not looked up, so they give no warning.
    QTest::newRow("an address elsewhere") << QStringList{message.arg("image_url", "https://www.example.com/img/x.png")}
                                          << QString();
    // Of the address fields, open_url is a link to open, so a missing picture behind it is no
    // matter.
    QTest::newRow("a link is no picture") << QStringList{message.arg("open_url", "{base}/img/none.png")} << QString();
    // Naming the file in missing_pictures declares the gap intended and silences the warning.
    QTest::newRow("a picture left out on purpose") << QStringList{message.arg("image_url", "{base}/img/gone.png"),
                                                                  "scenario.json\n{\"missing_pictures\": [\"gone.png\"]}"}
                                                   << QString();
    QTest::newRow("libpng's own warning") << QStringList{"pictures/damaged.png\n" + QString()}
                                          << "pictures/damaged.png: warning: libpng warning: tEXt: CRC error";
}

// A warning does not make a scenario bad: each row must end with exit code 0 and "is good",
// whatever stands in the error output.
void TestMessageServer::scenarioWarnings()
{
    QFETCH(QStringList, files);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    bool hasMessages = false;
    for (const QString &file : qAsConst(files)) {
        const int split = file.indexOf('\n');
        const QString name = file.left(split);
        QByteArray content = file.mid(split + 1).toUtf8();
        // Picture bytes can't travel through the row's text, which is converted to UTF-8, so the
        // name decides which picture is written.
        if (name == "pictures/damaged.png")
            content = pngWithDamagedChunk();
        else if (name.startsWith("pictures/"))
            content = plainPng();
        QVERIFY(writeFile(dir.filePath(name), content));
        hasMessages |= name.startsWith("messages/");
    }
    if (!hasMessages)
        QVERIFY(writeFile(dir.filePath("messages/English.json"), R"([{"id": "1", "title": "A"}])"));

    QProcess process;
    process.start(ServerProcess::program(), {"--check", "--scenario", dir.path()});
    QVERIFY(process.waitForFinished(kReplyTimeoutMs));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains("is good"));
    // For rows without a warning, the error output has to be empty, not merely free of picture
    // warnings.
    if (warning.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    } else {
        // The count in the heading is checked too, so a second warning fails the test.
        QVERIFY2(errors.startsWith("message-server: 1 warning(s):\n  " + dir.path() + "/" + warning), qPrintable(errors));
        // Two line ends: the heading and the one warning, with nothing after them.
        QCOMPARE(errors.count('\n'), 2);
    }
}

// libpng's lines about a picture come with the checker's message, after its first line.
void TestMessageServer::problemsComeFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Gives the one warning, while the message without a title below gives the one problem.
    QVERIFY(writeFile(dir.filePath("pictures/damaged.png"), pngWithDamagedChunk()));
    QVERIFY(writeFile(dir.filePath("messages/English.json"), R"([{"id": "1"}])"));
    QString errors;
    QCOMPARE(ServerProcess::runToExit({"--check", "--scenario", dir.path()}, &errors), 2);
    const QStringList lines = errors.split('\n', Qt::SkipEmptyParts);
    // Two headings with one entry each.
    QCOMPARE(lines.size(), 4);
    // The problems have to lead, so that the reason for the refusal is read first.
    QCOMPARE(lines.at(0), "message-server: the scenario " + dir.path() + " has 1 problem(s):");
    QVERIFY2(lines.at(1).endsWith(R"(messages/English.json:1: [0]: "title" is missing)"), qPrintable(errors));
    QCOMPARE(lines.at(2), QStringLiteral("message-server: 1 warning(s):"));
    QVERIFY2(lines.at(3).endsWith("pictures/damaged.png: warning: libpng warning: tEXt: CRC error"), qPrintable(errors));
}

void TestMessageServer::checkOnlyDoesNotServe()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Hebrew is the only language in this folder, so the summary has to count one message and name
    // Hebrew.
    QVERIFY(writeFile(dir.filePath("messages/Hebrew.json"), R"([{"id": "1", "title": "שלום"}])"));
    QVERIFY(writeFile(dir.filePath("scenario.json"), R"({"name": "tiny", "default_language": "Hebrew"})"));
    // The space in the key is written as %20, the way QSettings escapes it in INI files.
    QVERIFY(writeFile(dir.filePath("language/Hebrew.ini"), "[language]\nMessage%20Center=מרכז ההודעות\nClose=סגור\n"));
    QProcess process;
    process.start(ServerProcess::program(), {"--check", "--scenario", dir.path()});
    // Returns true only once the process has ended by itself; a process that went on to serve
    // would run into the limit.
    QVERIFY(process.waitForFinished(kReplyTimeoutMs));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(out.contains("scenario 'tiny'") && out.contains("is good: 1 messages in Hebrew"), qPrintable(out));
    QVERIFY(out.contains("1 language files"));
    QVERIFY(!out.contains("listening"));
    // Not even Qt's line about the missing runtime folder.
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

// The built-in scenario passes its own check without a problem or a warning.
void TestMessageServer::builtInScenarioIsClean()
{
    QProcess process;
    // Without a --scenario folder, the check applies to the built-in scenario, the one m_server
    // serves.
    process.start(ServerProcess::program(), {"--check"});
    QVERIFY(process.waitForFinished(kReplyTimeoutMs));
    QCOMPARE(process.exitCode(), 0);
    // Any line here would also turn up at each start of the server, so even a single warning
    // fails.
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains("scenario 'default'"));
}

void TestMessageServer::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown slow endpoint") << QStringList{"--slow", "nope=10"};
    // The endpoint exists, but the "=milliseconds" part is missing.
    QTest::newRow("slow without delay") << QStringList{"--slow", "list"};
    QTest::newRow("unknown failure mode") << QStringList{"--fail", "list=sometimes"};
    // TCP ports end at 65535.
    QTest::newRow("port out of range") << QStringList{"--port", "70000"};
    // The version is part of the update offer and is not derived from the file, so the two options
    // belong together.
    QTest::newRow("package without version") << QStringList{"--package", "x.zip"};
    QTest::newRow("missing scenario folder") << QStringList{"--scenario", "/nonexistent/scenario"};
    // A binding needs the "=member" part as well.
    QTest::newRow("bad binding") << QStringList{"--bind", "guest"};
}

// Each row must make the program end with code 2 and a message under its own name, before it
// serves anything.
void TestMessageServer::badArguments()
{
    QFETCH(QStringList, arguments);
    QString errors;
    QCOMPARE(ServerProcess::runToExit(arguments, &errors), 2);
    QVERIFY2(errors.contains("message-server: "), qPrintable(errors));
}

void TestMessageServer::portInUseIsRefused()
{
    // The shared server holds this port for the whole run, so a second process has to find it
    // taken.
    const int port = QUrl(m_server.baseUrl()).port();
    QString errors;
    QCOMPARE(ServerProcess::runToExit({"--port", QString::number(port)}, &errors), 2);
    // The message must name the address and port, so that the user can see which one to change.
    QVERIFY2(errors.contains(QStringLiteral("127.0.0.1:%1 is already in use").arg(port)), qPrintable(errors));

    // Every request still reaches the first server.
    for (int i = 0; i < 6; ++i) {
        // Each call opens a new connection, because send() asks for it to be closed afterwards.
        // Six in a row would show it if some of them went elsewhere.
        const HttpResult result = get(m_server.baseUrl() + ServerRoutes::kList + listQuery("Arabic", "", "g"));
        QCOMPARE(idsOf(result.json().value("data").toArray()), (QStringList{"201", "202", "203", "204"}));
    }
}

// Supplies the application and event loop that the network replies and signal spies depend on.
QTEST_MAIN(TestMessageServer)
#include "tst_message_server.moc"
