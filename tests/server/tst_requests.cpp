/*
 * Checks the exact HTTP requests that a CMessageManager sends while it loads: the binding check,
 * the list request and the fetch by id. Each test builds its own LoadHarness, lays out the host's
 * files and properties through it, starts the manager, runs one load and then compares what the
 * harness's server recorded. The data rows pair an input with the literal query or body expected,
 * so a change in parameter order, escaping or defaults shows up as a failed row. The layout comes
 * before startManager in every test, so the load meets it whenever the manager reads it.
 */
#include <QDateTime>
#include <QTest>

#include "LoadHarness.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::RecordedRequest;

namespace {

const char kConfigFile[] = "MessageCenter/conf/url_config.ini";
// Local wall-clock time. installSeconds() spells out the same moment in numbers, so the two must
// be changed together.
const char kInstallTime[] = "2024-03-01 10:00:00";

// The expected number depends on the time zone of the machine, so it is computed rather than
// written down: in UTC it is 1709287200, and one hour east of it 3600 less.
QByteArray installSeconds()
{
    const QDateTime local(QDate(2024, 3, 1), QTime(10, 0, 0), Qt::LocalTime);
    return QByteArray::number(local.toSecsSinceEpoch());
}

// Tells a missing header from one sent with an empty value, which a comparison of values might
// not. Header names are case-insensitive in HTTP, hence the comparison.
bool hasHeader(const RecordedRequest &request, const QByteArray &name)
{
    for (const auto &header : request.headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Position of the first header with that name, or -1 if there is none. As -1 is less than every
// real position, a caller that compares two positions must first make sure that both headers are
// there.
int headerIndex(const RecordedRequest &request, const QByteArray &name)
{
    for (int i = 0; i < request.headers.size(); ++i) {
        if (request.headers.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// One received message as the manager's store holds it: id, time and push id joined by
// underscores, so receivedEntry(1, 10) gives "1_<time>_10". The time is that of one day ago, so it
// moves along with the day of the test run.
QByteArray receivedEntry(int id, int pushId)
{
    return QByteArray::number(id) + '_' + QByteArray::number(LoadHarness::daysAgo(1)) + '_' + QByteArray::number(pushId);
}

// The binding check, the list request and the fetch by id of one load, in that order.
QList<RecordedRequest> loadRequests(LoadHarness &h)
{
    QList<RecordedRequest> requests;
    // The result is grouped by path, not by arrival, so it proves nothing about the order in which
    // the manager sent the requests. The fixed positions 0, 1 and 2 hold just when each path was
    // asked for once.
    for (const char *path : {FakeHost::kCheckBindPath, FakeHost::kMsgPath, FakeHost::kMsgByIdPath})
        requests += h.server().requestsFor(path);
    return requests;
}

} // namespace

// Qt Test runs the private slots as tests, and calls a slot once per row of the slot with the same
// name plus _data. Column names and types there must match the QFETCH lines of the test, and the
// values of a row must follow the order of the addColumn calls.
class tst_Requests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listQuery_data();
    void listQuery();
    void listQueryEncoding_data();
    void listQueryEncoding();
    void rawHeadersOnEveryRequest();
    void headerLineBreaksAreDropped();
    void headerControlCharacters_data();
    void headerControlCharacters();
    void bindingCheck_data();
    void bindingCheck();
    void fetchByIdBody_data();
    void fetchByIdBody();
    void fetchByIdQuery_data();
    void fetchByIdQuery();
};

void tst_Requests::listQuery_data()
{
    QTest::addColumn<QByteArray>("domain");
    // Keeps a missing site code file apart from an empty one: without the file the query says
    // com_english, with an empty file it says source_site= and nothing more.
    QTest::addColumn<bool>("hasDomain");
    QTest::addColumn<int>("member");
    // The member that the guest is bound to before the load, or -1 for none.
    QTest::addColumn<int>("bound");
    // A QVariant so that a row can leave the property unset (invalid variant) or set it to an
    // empty text (valid variant holding an empty QString).
    QTest::addColumn<QVariant>("installTime");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("query");

    const QVariant install(QString::fromLatin1(kInstallTime));
    const QByteArray secs = installSeconds();
    // No row sets a guest id, so the g-1 expected as software_code is the one the harness starts
    // with.
    QTest::newRow("guest, default site")
        << QByteArray() << false << -2 << -1 << install << QStringLiteral("en")
        << "pid=1&lang=en&source_site=com_english&member_id=&pid_last_install_time=" + secs + "&software_code=g-1";
    // Line breaks are taken out wherever they stand, inside the code as well as at its end:
    // "jp_\r\njapanese\n" becomes jp_japanese.
    QTest::newRow("site code file without line breaks")
        << QByteArray("jp_\r\njapanese\n") << true << -2 << -1 << install << QStringLiteral("Japanese")
        << "pid=1&lang=Japanese&source_site=jp_japanese&member_id=&pid_last_install_time=" + secs
            + "&software_code=g-1";
    QTest::newRow("empty site code file")
        << QByteArray() << true << -2 << -1 << install << QStringLiteral("en")
        << "pid=1&lang=en&source_site=&member_id=&pid_last_install_time=" + secs + "&software_code=g-1";
    QTest::newRow("member 42") << QByteArray() << false << 42 << -1 << install << QStringLiteral("en")
                               << "pid=1&lang=en&source_site=com_english&member_id=42&pid_last_install_time=" + secs
            + "&software_code=g-1";
    // Here the member property is set, but to -1, and the manager is started as signed in. The
    // parameter still has to go out, with an empty value.
    QTest::newRow("member id -1 is no member")
        << QByteArray() << false << -1 << -1 << install << QStringLiteral("en")
        << "pid=1&lang=en&source_site=com_english&member_id=&pid_last_install_time=" + secs + "&software_code=g-1";
    // The binding is kept apart from the sign-in: member_id stays empty, while the test also
    // checks that the bound id is still 42 after the load.
    QTest::newRow("guest bound to a member sends no member id")
        << QByteArray() << false << -2 << 42 << install << QStringLiteral("en")
        << "pid=1&lang=en&source_site=com_english&member_id=&pid_last_install_time=" + secs + "&software_code=g-1";
    // This row and the two after it expect the same -1, whether the time is empty, unset or
    // written in another format than kInstallTime.
    QTest::newRow("empty install time")
        << QByteArray() << false << -2 << -1 << QVariant(QString()) << QStringLiteral("en")
        << QByteArray("pid=1&lang=en&source_site=com_english&member_id=&pid_last_install_time=-1&software_code=g-1");
    QTest::newRow("no install time")
        << QByteArray() << false << -2 << -1 << QVariant() << QStringLiteral("en")
        << QByteArray("pid=1&lang=en&source_site=com_english&member_id=&pid_last_install_time=-1&software_code=g-1");
    QTest::newRow("unreadable install time")
        << QByteArray() << false << -2 << -1 << QVariant(QStringLiteral("01/03/2024 10:00")) << QStringLiteral("en")
        << QByteArray("pid=1&lang=en&source_site=com_english&member_id=&pid_last_install_time=-1&software_code=g-1");
}

// No row sets an install time, so -1 stands in every expected query.
void tst_Requests::listQueryEncoding_data()
{
    QTest::addColumn<QString>("guest");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("domain");
    QTest::addColumn<QByteArray>("query");
    // The part between the language and the guest id, shared by the rows that write no site code
    // file.
    const QByteArray site = "&source_site=com_english&member_id=&pid_last_install_time=-1&software_code=";
    // Letters, digits and the marks - . _ ~ are unreserved in URLs and must go out unescaped.
    QTest::newRow("ordinary values as they are")
        << QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff") << QStringLiteral("Chinese_Traditional")
        << QByteArray("cn_chinese.1~x")
        << QByteArray("pid=1&lang=Chinese_Traditional&source_site=cn_chinese.1~x&member_id="
                      "&pid_last_install_time=-1&software_code=6f9619ff-8b86-d011-b42d-00c04fc964ff");
    QTest::newRow("braces") << QStringLiteral("{6F9619FF-8B86}") << QStringLiteral("en") << QByteArray()
                            << "pid=1&lang=en" + site + "%7B6F9619FF-8B86%7D";
    // A bare # would start the URL's fragment, which is not sent to a server, so the rest of the
    // id would be lost.
    QTest::newRow("fragment mark") << QStringLiteral("a#b") << QStringLiteral("en") << QByteArray()
                                   << "pid=1&lang=en" + site + "a%23b";
    // With & and = left bare the server would read a second parameter member_id with the value 7.
    // Escaped, they remain part of software_code.
    QTest::newRow("second member id") << QStringLiteral("a&member_id=7") << QStringLiteral("en") << QByteArray()
                                      << "pid=1&lang=en" + site + "a%26member_id%3D7";
    // The %20 in the guest id is plain text, not an escape, so its percent sign is encoded again
    // and gives %2520, while the real space gives %20. A plus must become %2B, since many servers
    // read a bare one as a space.
    QTest::newRow("plus, percent, space and controls")
        << QStringLiteral("1+1%20 x\t\x7f") << QStringLiteral("Chinese Simplified") << QByteArray("a+b%c")
        << QByteArray("pid=1&lang=Chinese%20Simplified&source_site=a%2Bb%25c&member_id="
                      "&pid_last_install_time=-1&software_code=1%2B1%2520%20x%09%7F");
    // Escaped byte by byte after conversion to UTF-8: the guest id is one character of two bytes,
    // the language one character of three.
    QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("\xc3\xa9") << QString::fromUtf8("\xe6\x97\xa5")
                                        << QByteArray() << "pid=1&lang=%E6%97%A5" + site + "%C3%A9";
}

// Every value goes into the query as one value, whatever it holds.
void tst_Requests::listQueryEncoding()
{
    QFETCH(QString, guest);
    QFETCH(QString, language);
    QFETCH(QByteArray, domain);
    QFETCH(QByteArray, query);
    LoadHarness h;
    QVERIFY(h.isReady());
    // An empty column means that no file is written, so the default com_english applies. An empty
    // file can't be expressed here; listQuery has a row for it.
    if (!domain.isEmpty())
        QVERIFY(h.host().writeDomain(domain));
    h.host().setGuest(guest);
    h.startManager(language);
    QVERIFY(h.load());
    const QList<RecordedRequest> requests = h.server().requestsFor(FakeHost::kMsgPath);
    // Exactly one list request per load, so a repeated request fails the test too.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).query, query);
}

// member: -2 signed out, -1 signed in with no member id, else the member id.
void tst_Requests::listQuery()
{
    QFETCH(QByteArray, domain);
    QFETCH(bool, hasDomain);
    QFETCH(int, member);
    QFETCH(int, bound);
    QFETCH(QVariant, installTime);
    QFETCH(QString, language);
    QFETCH(QByteArray, query);
    LoadHarness h;
    QVERIFY(h.isReady());
    if (hasDomain)
        QVERIFY(h.host().writeDomain(domain));
    // For -1 the property is set all the same. Just -2 leaves it unset, which is how the rows tell
    // a guest from a member without an id.
    if (member != -2)
        h.host().setMember(member, QStringLiteral("token"));
    if (bound >= 0)
        h.setBound(bound);
    // An invalid variant skips the call, so the property does not exist at all. An empty text
    // passes this check and is set.
    if (installTime.isValid())
        h.host().setInstallTime(installTime.toString());
    h.startManager(language, member != -2 ? 1 : 0);
    QVERIFY(h.load());

    const QList<RecordedRequest> requests = h.server().requestsFor(FakeHost::kMsgPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).query, query);
    QCOMPARE(requests.at(0).body, QByteArray());
    QVERIFY(!hasHeader(requests.at(0), "Content-Type"));
    // The load must leave the binding as it was: 42 stays 42, and a guest without one still reads
    // as -1.
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(h.manager()), bound);
}

// The header file's entries go out on all three requests, UTF-8, in name order.
void tst_Requests::rawHeadersOnEveryRequest()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    // Given out of name order on purpose: A-Key comes last here but has to be sent first, so an
    // order taken over from the file would fail below.
    QVERIFY(h.host().writeRequestHeaders({{QStringLiteral("X-Trace"), QStringLiteral("abc-123")},
                                          {QStringLiteral("X-Utf"), QStringLiteral("caf\u00e9")},
                                          {QStringLiteral("A-Key"), QStringLiteral("1")}}));
    // Without a received entry the manager sends no fetch by id, and the load would make two
    // requests instead of three.
    h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage),
                    {QString::fromLatin1(receivedEntry(1, 10))});
    h.startManager();
    QVERIFY(h.load());

    const QList<RecordedRequest> requests = loadRequests(h);
    QCOMPARE(requests.size(), 3);
    for (const RecordedRequest &request : requests) {
        QCOMPARE(request.header("A-Key"), QByteArray("1"));
        QCOMPARE(request.header("X-Trace"), QByteArray("abc-123"));
        QCOMPARE(request.header("X-Utf"), QByteArray("caf\xc3\xa9"));
        // The value checks above have to come first: for a missing A-Key headerIndex gives -1, and
        // this comparison would pass.
        QVERIFY(headerIndex(request, "A-Key") < headerIndex(request, "X-Trace"));
        QVERIFY(headerIndex(request, "X-Trace") < headerIndex(request, "X-Utf"));
        if (request.method == "POST")
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        else
            QVERIFY2(!hasHeader(request, "Content-Type"), request.path.constData());
    }
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    QCOMPARE(requests.at(1).method, QByteArray("GET"));
    QCOMPARE(requests.at(2).method, QByteArray("POST"));
}

// An escaped line break in the header file must not add headers of its own to a request.
void tst_Requests::headerLineBreaksAreDropped()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    // writeRequestHeaders puts the value into the file unchanged, so it brings its own quotes and
    // backslashes. The file holds X-Evil="a\r\nInjected: yes" on one line, and the escapes turn
    // into a real line break when the file is read.
    QVERIFY(h.host().writeRequestHeaders({{QStringLiteral("X-Evil"), QStringLiteral("\"a\\r\\nInjected: yes\"")},
                                          {QStringLiteral("X-Good"), QStringLiteral("1")}}));
    h.startManager();
    QVERIFY(h.load());
    const QList<RecordedRequest> requests = h.server().requestsFor(FakeHost::kMsgPath);
    QCOMPARE(requests.size(), 1);
    // The entry next to the bad one must still arrive, so the bad header is left out alone and not
    // the whole file.
    QCOMPARE(requests.at(0).header("X-Good"), QByteArray("1"));
    QVERIFY(!hasHeader(requests.at(0), "X-Evil"));
    QVERIFY(!hasHeader(requests.at(0), "Injected"));
}

void tst_Requests::headerControlCharacters_data()
{
    // One line of Member/testEx.ini, as written in the file.
    QTest::addColumn<QByteArray>("line");
    // The doubled backslash puts the two characters \r into the file, which the INI reader turns
    // into a carriage return.
    QTest::newRow("CR in the value") << QByteArray("X-Bad=\"a\\rInjected: yes\"");
    QTest::newRow("LF in the value") << QByteArray("X-Bad=\"a\\nInjected: yes\"");
    QTest::newRow("CR LF in the value") << QByteArray("X-Bad=\"a\\r\\nInjected: yes\"");
    QTest::newRow("NUL in the value") << QByteArray("X-Bad=a\\0Injected");
    // Keys in an INI file are percent-escaped instead, so %0D in the name becomes a carriage
    // return. The key ends at the equals sign and its value is 1.
    QTest::newRow("CR in the name") << QByteArray("X-Bad%0DInjected: yes=1");
    QTest::newRow("LF in the name") << QByteArray("X-Bad%0AInjected: yes=1");
    QTest::newRow("CR LF in the name") << QByteArray("X-Bad%0D%0AInjected: yes=1");
    QTest::newRow("NUL in the name") << QByteArray("X-Bad%00Injected=1");
}

// A header whose name or value holds a line break or a NUL is not sent at all.
void tst_Requests::headerControlCharacters()
{
    QFETCH(QByteArray, line);
    LoadHarness h;
    QVERIFY(h.isReady());
    QVERIFY(h.host().writeFile(QStringLiteral("Member/testEx.ini"), "[RequestHeader]\n" + line + "\nX-Good=1\n"));
    h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage),
                    {QString::fromLatin1(receivedEntry(1, 10))});
    h.startManager();
    // Both entries must have been read, the bad one included. This shows that the header is held
    // back on sending; if the reader had skipped the line, the checks below would pass without
    // testing anything.
    QCOMPARE(CMessageManagerTestAccess::requestHeaders(h.manager()).size(), 2);
    QVERIFY(h.load());
    const QList<RecordedRequest> requests = loadRequests(h);
    QCOMPARE(requests.size(), 3);
    for (const RecordedRequest &request : requests) {
        QCOMPARE(request.header("X-Good"), QByteArray("1"));
        for (const auto &header : request.headers) {
            // Looks for parts of names, since a broken header could reach the server split in two
            // or with its control character replaced.
            QVERIFY2(!header.first.contains("X-Bad") && !header.first.contains("Injected"), header.first.constData());
            QVERIFY2(!header.second.contains("Injected"), header.second.constData());
        }
    }
}

void tst_Requests::bindingCheck_data()
{
    // Path and query written into the configuration as the check URL. The information_sources item
    // of that query has to reappear in the JSON body.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("guest");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("product id before another item")
        << QByteArray("/check_bind?information_sources=7&x=1") << QStringLiteral("g-1")
        << QByteArray(R"({"information_sources":"7","software_code":"g-1"})");
    QTest::newRow("product id alone") << QByteArray("/check_bind?information_sources=7") << QStringLiteral("g-1")
                                      << QByteArray(R"({"information_sources":"7","software_code":"g-1"})");
    QTest::newRow("product id between two items")
        << QByteArray("/check_bind?a=1&information_sources=7&b=2") << QStringLiteral("g-1")
        << QByteArray(R"({"information_sources":"7","software_code":"g-1"})");
    // A missing item, an empty one and a URL without a query give the same result: the key stays
    // in the body with an empty string.
    QTest::newRow("no product id") << QByteArray("/check_bind?a=1") << QStringLiteral("g-1")
                                   << QByteArray(R"({"information_sources":"","software_code":"g-1"})");
    QTest::newRow("empty product id") << QByteArray("/check_bind?information_sources=&a=1") << QStringLiteral("g-1")
                                      << QByteArray(R"({"information_sources":"","software_code":"g-1"})");
    // Decoding would turn %41b into Ab; the text has to pass through as it stands in the
    // configuration.
    QTest::newRow("not percent-decoded") << QByteArray("/check_bind?information_sources=%41b") << QStringLiteral("g-1")
                                         << QByteArray(R"({"information_sources":"%41b","software_code":"g-1"})");
    QTest::newRow("no query") << QByteArray("/check_bind") << QStringLiteral("g-1")
                              << QByteArray(R"({"information_sources":"","software_code":"g-1"})");
    // The guest id is g"\1 with one quote and one backslash. Both are escaped in JSON, so the body
    // reads g\"\\1.
    QTest::newRow("guest id escaped in JSON")
        << QByteArray("/check_bind?information_sources=7") << QStringLiteral("g\"\\1")
        << QByteArray(R"({"information_sources":"7","software_code":"g\"\\1"})");
}

// A POST of compact JSON to the check URL without its query.
void tst_Requests::bindingCheck()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, guest);
    QFETCH(QByteArray, body);
    LoadHarness h;
    QVERIFY(h.isReady());
    const QString base = h.server().baseUrl();
    // FakeHost::writeUrlConfig has a fixed check target, so the file is written by hand. It
    // replaces the whole configuration, which is why msg and msg_by_id are repeated: the load
    // needs them as well.
    QVERIFY(h.host().writeFile(QLatin1String(kConfigFile),
                               ("[url]\nmsg=" + base + QLatin1String(FakeHost::kMsgTarget) + "\nmsg_by_id=" + base
                                + QLatin1String(FakeHost::kMsgByIdTarget) + "\ncheck_bind_member=" + base
                                + QString::fromLatin1(target) + '\n')
                                   .toUtf8()));
    h.host().setGuest(guest);
    h.startManager();
    QVERIFY(h.load());

    const QList<RecordedRequest> requests = h.server().requestsFor(FakeHost::kCheckBindPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    // Compares the whole request target, so a query left on the URL would fail here.
    QCOMPARE(requests.at(0).target, QByteArray(FakeHost::kCheckBindPath));
    QCOMPARE(requests.at(0).body, body);
    QCOMPARE(requests.at(0).header("Content-Type"), QByteArray("application/json"));
}

// A member of -1 means a guest here, unlike in listQuery, where it stands for a sign-in without an
// id. An empty body means that no request is expected.
void tst_Requests::fetchByIdBody_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QList<QByteArray>>("memberEntries");
    QTest::addColumn<QList<QByteArray>>("guestEntries");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("guest, one entry") << -1 << QList<QByteArray>() << QList<QByteArray>{receivedEntry(1, 10)}
                                      << QByteArray(R"({"ids":[{"id":1,"push_message_id":10}]})");
    // The ids run 3, 4, 1: member entries keep their order and guest entries follow, without
    // sorting by id.
    QTest::newRow("member entries first, then guest entries")
        << 42 << QList<QByteArray>{receivedEntry(3, 30), receivedEntry(4, 40)}
        << QList<QByteArray>{receivedEntry(1, 10)}
        << QByteArray(R"({"ids":[{"id":3,"push_message_id":30},{"id":4,"push_message_id":40},)"
                      R"({"id":1,"push_message_id":10}]})");
    QTest::newRow("guest does not read member groups")
        << -1 << QList<QByteArray>{receivedEntry(3, 30)} << QList<QByteArray>{receivedEntry(1, 10)}
        << QByteArray(R"({"ids":[{"id":1,"push_message_id":10}]})");
    // The stored text is "-5_<time>_-7", so the minus signs have to survive the split at the
    // underscores.
    QTest::newRow("negative ids") << -1 << QList<QByteArray>() << QList<QByteArray>{receivedEntry(-5, -7)}
                                  << QByteArray(R"({"ids":[{"id":-5,"push_message_id":-7}]})");
    QTest::newRow("nothing received, no request") << 42 << QList<QByteArray>() << QList<QByteArray>() << QByteArray();
}

void tst_Requests::fetchByIdBody()
{
    QFETCH(int, member);
    QFETCH(QList<QByteArray>, memberEntries);
    QFETCH(QList<QByteArray>, guestEntries);
    QFETCH(QByteArray, body);
    LoadHarness h;
    QVERIFY(h.isReady());
    const auto texts = [](const QList<QByteArray> &entries) {
        QStringList out;
        for (const QByteArray &entry : entries)
            out << QString::fromLatin1(entry);
        return out;
    };
    // The group name is fixed to member 42, the one member id used in the rows. The entries are
    // also written when the row is a guest, which is what proves that a guest's load ignores them.
    if (!memberEntries.isEmpty())
        h.writeReceived(QStringLiteral("receivedMsg_42"), QLatin1String(LoadHarness::kLanguage), texts(memberEntries));
    if (!guestEntries.isEmpty())
        h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage),
                        texts(guestEntries));
    if (member >= 0)
        h.host().setMember(member, QStringLiteral("token"));
    h.startManager(QLatin1String(LoadHarness::kLanguage), member >= 0 ? 1 : 0);
    QVERIFY(h.load());
    // Checked before the early return below, so a load with nothing to fetch has to end in the
    // same state as one with a fetch.
    QCOMPARE(h.manager().loadState(), 1);

    const QList<RecordedRequest> requests = h.server().requestsFor(FakeHost::kMsgByIdPath);
    if (body.isEmpty()) {
        QCOMPARE(requests.size(), 0);
        return;
    }
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    QCOMPARE(requests.at(0).query, QByteArray("pid=1&lang=English"));
    QCOMPARE(requests.at(0).body, body);
    QCOMPARE(requests.at(0).header("Content-Type"), QByteArray("application/json"));
}

// This request carries just pid and lang, with the same escaping as the list query: "a&b=c#d+%"
// becomes a%26b%3Dc%23d%2B%25.
void tst_Requests::fetchByIdQuery_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("ordinary") << QStringLiteral("Chinese_Simplified") << QByteArray("pid=1&lang=Chinese_Simplified");
    QTest::newRow("space") << QStringLiteral("Chinese Simplified") << QByteArray("pid=1&lang=Chinese%20Simplified");
    QTest::newRow("query syntax") << QStringLiteral("a&b=c#d+%") << QByteArray("pid=1&lang=a%26b%3Dc%23d%2B%25");
}

void tst_Requests::fetchByIdQuery()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, query);
    LoadHarness h;
    QVERIFY(h.isReady());
    // The entry is stored under the very language the manager is started with. Without an entry to
    // fetch there would be no request to look at.
    h.writeReceived(QStringLiteral("receivedMsg_noMember"), language, {QString::fromLatin1(receivedEntry(1, 10))});
    h.startManager(language);
    QVERIFY(h.load());
    const QList<RecordedRequest> requests = h.server().requestsFor(FakeHost::kMsgByIdPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).query, query);
}

// Creates the application object before the tests run; FakeHost needs it for the binary's folder
// and for the properties. The moc file is included below because the Q_OBJECT class is defined in
// this source file.
QTEST_MAIN(tst_Requests)
#include "tst_requests.moc"
