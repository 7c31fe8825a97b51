// End to end: the real demo host loads the real plug-in against the real local message
// server, headless, and runs the scripted session open-choose-close.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "DemoHostProcess.h"
#include "ServerProcess.h"

namespace {
// The outer limit of 150 seconds is 30 seconds longer than the script limit handed to the host, so
// a stuck script meets the host's own timeout first. Keep it the larger of the two.
constexpr int kHostTimeoutMs = 150000;
constexpr int kReplyTimeoutMs = 15000;
// Kept as text because it goes straight onto the host's command line. The unit is seconds, while
// the constants around it count milliseconds.
const char kScriptTimeoutSeconds[] = "120";
// These names must match the files the host writes to its screenshot folder, since the test opens
// each one by name.
const QStringList kScreenshots = {"main-window.png", "message-center-opened.png", "message-center.png"};

// A missing key gives an invalid variant and therefore an empty list, not an error. Reading the
// stored lists depends on the stream operators that initTestCase registers.
QList<int> intList(const QSettings &settings, const QString &key)
{
    return settings.value(key).value<QList<int>>();
}

// Order and duplicates are lost here: {103, 101, 101} and {101, 103} become equal. Compare sizes
// separately where a duplicate would matter.
QSet<int> toSet(const QList<int> &list)
{
    return QSet<int>(list.begin(), list.end());
}

/// Paths of the messages' icons for which the server log shows no answered GET.
QStringList unansweredIcons(const QJsonArray &messages, const QString &serverLog)
{
    QStringList unanswered;
    for (const QJsonValue &value : messages) {
        // The log shows a path without the host part, so the address is cut down to it. A
        // thumbnail path /img/a.png is looked for as "GET /img/a.png -> ", where the arrow marks
        // an answered request. A message without a thumbnail has an empty path and is passed over.
        const QString path = QUrl(value.toObject().value("thumbnail_url").toString()).path();
        if (!path.isEmpty() && !serverLog.contains("GET " + path + " -> "))
            unanswered.append(path);
    }
    return unanswered;
}
}

// Qt Test runs initTestCase first and then the slots in the order they are declared. One server
// lives through the whole class and its log keeps growing, so tests that read the log note its
// length or a count before their run. The load failure test starts a second server with a fault
// switched on.
class TestDemoEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void openChooseClose_data();
    void openChooseClose();
    void secondRunFetchesEarlierMessagesById();
    void signingInDropsTheGuestsMessages();
    void failedLoadExitsNonZero();

private:
    HostRun runHost(const QString &baseUrl, const QString &workDir, const QString &shotDir, const QStringList &extra);
    QJsonArray serverList(const QString &language, const QString &memberId, const QString &guest);
    // Gives -1 when no message has the title, a value that no expected set of read ids contains.
    static int idForTitle(const QJsonArray &messages, const QString &title);

    DemoHostProcess m_host;
    ServerProcess m_server;
    QNetworkAccessManager m_network;
    // Holds the state file that both runs of secondRunFetchesEarlierMessagesById share; the other
    // tests make their own work folder.
    QTemporaryDir m_sharedWork;
};

void TestDemoEndToEnd::initTestCase()
{
    // Settings hold the read ids in this registered form.
    qRegisterMetaTypeStreamOperators<QList<int>>("QList<int>");
    QVERIFY(m_sharedWork.isValid());
    QVERIFY(m_host.prepare());
    // A failed check in initTestCase stops the test functions from running at all, so the server's
    // own error text is shown here as the reason.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorOutput()));
}

HostRun TestDemoEndToEnd::runHost(const QString &baseUrl, const QString &workDir, const QString &shotDir,
                                  const QStringList &extra)
{
    // The host starts from the test's own environment, so library paths and the like carry over,
    // and just the two variables set below differ.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The network disk cache lives in the temporary folder: a fresh one per run makes
    // every icon come from the server.
    QTemporaryDir temporary;
    // The folder is a local object, so it must stay in this function: it is deleted on return,
    // after the host run has delivered its result.
    env.insert("TMPDIR", temporary.path());
    return m_host.run(QStringList{"--server", baseUrl, "--plugin", m_host.pluginCopy(), "--work-dir", workDir,
                                  "--script", "open-choose-close", "--screenshots", shotDir,
                                  "--timeout", kScriptTimeoutSeconds}
                          + extra,
                      env, kHostTimeoutMs);
}

// Asks the shared server for the list that a given user should see, which the tests then compare
// with what the host showed and stored. A timeout or a broken body ends as an empty array, so
// callers that need messages check for that.
QJsonArray TestDemoEndToEnd::serverList(const QString &language, const QString &memberId, const QString &guest)
{
    // The values are joined in without escaping, so pass plain ones such as "e2e-guest", with no &
    // or spaces.
    QNetworkRequest request(QUrl(m_server.baseUrl() + "/api/messages?information_sources=1001&lang=" + language
                                 + "&member_id=" + memberId + "&software_code=" + guest));
    QNetworkReply *reply = m_network.get(request);
    // The reply can't finish before the event loop runs, so a spy made after get() still sees the
    // signal.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(kReplyTimeoutMs);
    const QJsonArray list = QJsonDocument::fromJson(reply->readAll()).object().value("data").toArray();
    reply->deleteLater();
    return list;
}

int TestDemoEndToEnd::idForTitle(const QJsonArray &messages, const QString &title)
{
    // The first message with the title wins. Ids travel as text, so "103" becomes 103.
    for (const QJsonValue &value : messages)
        if (value.toObject().value("title").toString() == title)
            return value.toObject().value("id").toString().toInt();
    return -1;
}

void TestDemoEndToEnd::openChooseClose_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("memberKey");
    // The member id sent in the comparison request. It is separate from memberKey, the one the
    // state file is expected to use, because the two differ for a bound guest.
    QTest::addColumn<QString>("listMember");
    QTest::addColumn<QString>("guest");
    QTest::addColumn<int>("topId");

    QTest::newRow("guest") << QStringList{"--guest-uuid", "e2e-guest"} << "English" << "" << "" << "e2e-guest" << 101;
    // The binding shows in the state file, whose keys end in 4242, while the list to compare with
    // is still asked for without a member id.
    QTest::newRow("guest bound to member 4242") << QStringList{"--guest-uuid", "demo-guest-bound"} << "English" << "4242"
                                                << "" << "demo-guest-bound" << 101;
    QTest::newRow("signed-in member") << QStringList{"--guest-uuid", "e2e-guest-2", "--signed-in", "--member-id", "2024"}
                                      << "English" << "2024" << "2024" << "e2e-guest-2" << 101;
    QTest::newRow("right-to-left language") << QStringList{"--guest-uuid", "e2e-guest-3", "--language", "Arabic"}
                                            << "Arabic" << "" << "" << "e2e-guest-3" << 201;
}

void TestDemoEndToEnd::openChooseClose()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, language);
    QFETCH(QString, memberKey);
    QFETCH(QString, listMember);
    QFETCH(QString, guest);
    QFETCH(int, topId);

    QTemporaryDir work;
    QTemporaryDir shots;
    QVERIFY(work.isValid() && shots.isValid());
    // The two clock readings bracket the run. Stored times have whole seconds, so a run within one
    // second can give equal values and the later range checks must include both ends.
    const uint before = QDateTime::currentDateTime().toTime_t();
    // Earlier rows leave their icon requests in the same log. Without this offset, their lines
    // would count as answers for this run.
    const int logStart = m_server.output().size();
    const HostRun run = runHost(m_server.baseUrl(), work.path(), shots.path(), arguments);
    const uint after = QDateTime::currentDateTime().toTime_t();
    // On failure the host's result is shown with the last 2000 characters of its error output.
    QVERIFY2(run.exitCode == 0, qPrintable(QJsonDocument(run.result()).toJson() + run.errors.right(2000)));

    const QJsonArray served = serverList(language, listMember, guest);
    QVERIFY(!served.isEmpty());
    const QJsonObject result = run.result();
    QVERIFY(result.value("ok").toBool());
    QVERIFY(result.value("load_succeeded").toBool());
    QCOMPARE(result.value("rows").toInt(), served.size());
    // The plug-in named on the command line, not the build's.
    QCOMPARE(run.ofType("host").value(0).value("plugin").toString(), m_host.pluginCopy());
    // Every row asked for its icon and got an answer, pipelined requests included.
    QTRY_COMPARE_WITH_TIMEOUT(unansweredIcons(served, m_server.output().mid(logStart)), QStringList(), kReplyTimeoutMs);

    for (const QString &name : kScreenshots) {
        // A missing file and one that can't be decoded both give a null image, so one check covers
        // the two.
        const QImage shot(QDir(shots.path()).filePath(name));
        QVERIFY2(!shot.isNull(), qPrintable(name));
        QVERIFY(shot.width() > 300 && shot.height() > 200);
    }

    // Analytics: the window opened, the top row was selected on opening, the chosen row, the close.
    const QList<QStringList> rows = run.analyticsRows();
    // This also guards the index size() - 2 used below.
    QVERIFY2(rows.size() >= 4, qPrintable(QString::number(rows.size())));
    QCOMPARE(rows.first(), (QStringList{"ea=mc_list", "event_action=mc_open", "module=mc_popup"}));
    QCOMPARE(rows.last(), (QStringList{"ea=mc_list", "event_action=mc_close", "module=mc_popup"}));
    const QString chosen = result.value("chosen").toString();
    QVERIFY(!chosen.isEmpty());
    // The title is escaped because it may hold characters with a meaning in a pattern. A title
    // "Hello" would match "el=Hello_2026/01/31" and nothing longer, as both ends are anchored.
    const QRegularExpression label("^el=" + QRegularExpression::escape(chosen) + "_\\d{4}/\\d{2}/\\d{2}$");
    // The close comes last, so the event just before it must be the click on the chosen row.
    const QStringList chosenClick = rows.at(rows.size() - 2);
    QCOMPARE(chosenClick.size(), 4);
    QCOMPARE(chosenClick.at(1), QStringLiteral("event_action=list_click"));
    QVERIFY2(label.match(chosenClick.at(2)).hasMatch(), qPrintable(chosenClick.at(2)));
    for (const QJsonObject &event : run.ofType("analytics")) {
        QCOMPARE(event.value("n").toInt(), 1);
        QVERIFY(!event.value("url").toString().contains("api_secret=" + QString(MC_GA_SECRET_FOR_TEST)));
    }

    // The state file after open, choose and close.
    const QString statePath = QDir(work.path()).filePath("MessageCenter/data/version.ini");
    // QSettings opens a missing file as an empty one without complaint, so its existence is
    // checked first.
    QVERIFY(QFile::exists(statePath));
    QSettings state(statePath, QSettings::IniFormat);
    // With member key 4242 the read ids are under msg/id_4242 and the receipts under
    // receivedMsg_4242. With no key they are under msg/id and receivedMsg_noMember.
    const QString suffix = memberKey.isEmpty() ? QString() : "_" + memberKey;
    const QString receivedGroup = memberKey.isEmpty() ? QStringLiteral("receivedMsg_noMember") : "receivedMsg_" + memberKey;

    QSet<int> servedIds;
    for (const QJsonValue &value : served)
        servedIds.insert(value.toObject().value("id").toString().toInt());
    const QStringList received = state.value(receivedGroup + "/" + language).toStringList();
    // The sizes are compared before the sets because a set would hide a message stored twice.
    QCOMPARE(received.size(), served.size());
    QSet<int> receivedIds;
    for (const QString &entry : received) {
        const QStringList parts = entry.split('_');
        // An entry has three parts joined by underscores: the id, the receive time in seconds and
        // a third part whose value is not checked. The count must hold before the parts are
        // indexed.
        QCOMPARE(parts.size(), 3);
        receivedIds.insert(parts.at(0).toInt());
        QVERIFY(parts.at(1).toUInt() >= before && parts.at(1).toUInt() <= after);
    }
    QCOMPARE(receivedIds, servedIds);
    QCOMPARE(toSet(intList(state, "lastOpen/id" + suffix)), servedIds);
    // The closing time has no member suffix, unlike the id lists beside it.
    const uint closed = state.value("lastOpen/date").toUInt();
    QVERIFY(closed >= before && closed <= after);

    // Read: the row selected on opening and the chosen one, under the user's key only.
    const QSet<int> read = toSet(intList(state, "msg/id" + suffix));
    // If the chosen title were not in the served list, idForTitle would give -1 and this check
    // would fail.
    QVERIFY2(read.contains(idForTitle(served, chosen)), qPrintable(chosen));
    QCOMPARE(read.size(), 2);
    QVERIFY(read.contains(topId));
    if (!memberKey.isEmpty())
        QVERIFY(!state.contains("msg/id"));
}

void TestDemoEndToEnd::secondRunFetchesEarlierMessagesById()
{
    QTemporaryDir shots;
    const QStringList guest{"--guest-uuid", "e2e-returning-guest"};
    const HostRun first = runHost(m_server.baseUrl(), m_sharedWork.path(), shots.path(), guest);
    QCOMPARE(first.exitCode, 0);
    // Opened after the first run has ended, so it starts with what that run wrote.
    QSettings state(QDir(m_sharedWork.path()).filePath("MessageCenter/data/version.ini"), QSettings::IniFormat);
    const QStringList receivedFirst = state.value("receivedMsg_noMember/English").toStringList();
    QVERIFY(!receivedFirst.isEmpty());

    // The server has served other tests already, so the proof of a fetch by id is that this count
    // grows.
    const int byIdBefore = m_server.output().count("POST /api/messages/by-id");
    const HostRun second = runHost(m_server.baseUrl(), m_sharedWork.path(), shots.path(), guest);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.result().value("rows").toInt(), first.result().value("rows").toInt());

    // The messages came back by id, and kept their first receive times.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.output().count("POST /api/messages/by-id") > byIdBefore, kReplyTimeoutMs);
    // The second run changed the file from another process. Without sync() the object could answer
    // from the values it read earlier.
    state.sync();
    // Whole entries are compared, times included, so a message recorded anew in the second run
    // would show up as a difference.
    QCOMPARE(state.value("receivedMsg_noMember/English").toStringList(), receivedFirst);
}

// The guest's receipts are fetched by id after sign-in; the server answers them for the member.
void TestDemoEndToEnd::signingInDropsTheGuestsMessages()
{
    QTemporaryDir work;
    QTemporaryDir shots;
    const QStringList guest{"--guest-uuid", "e2e-signing-in"};
    // This guest run leaves receipts in the work folder, which the member run then reuses along
    // with the same guest id.
    QCOMPARE(runHost(m_server.baseUrl(), work.path(), shots.path(), guest).exitCode, 0);
    const HostRun member = runHost(m_server.baseUrl(), work.path(), shots.path(),
                                   guest + QStringList{"--signed-in", "--member-id", "2024"});
    QCOMPARE(member.exitCode, 0);

    const QJsonArray served = serverList("English", "2024", "e2e-signing-in");
    QSet<int> servedIds;
    for (const QJsonValue &value : served)
        servedIds.insert(value.toObject().value("id").toString().toInt());
    QSettings state(QDir(work.path()).filePath("MessageCenter/data/version.ini"), QSettings::IniFormat);
    // A guest message that survived the sign-in would be an extra id in this set and break the
    // equality.
    QCOMPARE(toSet(intList(state, "lastOpen/id_2024")), servedIds);
    QCOMPARE(member.result().value("rows").toInt(), served.size());
}

void TestDemoEndToEnd::failedLoadExitsNonZero()
{
    ServerProcess failing;
    QVERIFY(failing.start({"--fail", "list"}));
    QTemporaryDir work;
    QTemporaryDir shots;
    const HostRun run = runHost(failing.baseUrl(), work.path(), shots.path(), {"--guest-uuid", "e2e-failing"});
    // A failed load must end with code 1, distinct from the 0 of a good session, while the host
    // still reports a result that can be read.
    QCOMPARE(run.exitCode, 1);
    const QJsonObject result = run.result();
    QVERIFY(!result.value("ok").toBool());
    QVERIFY(!result.value("load_succeeded").toBool());
    QCOMPARE(result.value("rows").toInt(), 0);
    QVERIFY(result.value("reason").toString().contains("failure"));
    // What the user would have seen is still written.
    QVERIFY(!QImage(QDir(shots.path()).filePath("message-center.png")).isNull());
}

QTEST_MAIN(TestDemoEndToEnd)
#include "tst_demo_e2e.moc"
