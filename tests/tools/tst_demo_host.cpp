// The demo host's window and plug-in driving, with the real plug-in and the real local server.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "DemoOptions.h"
#include "DemoWindow.h"
#include "EventPrinter.h"
#include "InstallationLayout.h"
#include "MessageCenterHost.h"
#include "MessagesButton.h"
#include "ServerProcess.h"

namespace {
// Upper limit in milliseconds for each wait on a load. The waits poll and return as soon as their
// condition holds, so a high value costs time only when a test fails.
constexpr int kWaitMs = 20000;

// False when the file can't be opened or fewer bytes were accepted than given. It does not create
// folders, so the parent folder must exist.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
}

// Qt Test runs the slots in the order they are declared, and that order matters here: one server,
// host and window serve all the tests, and each reload test needs the load before it to have
// ended.
class TestDemoHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void layoutPointsThePlugInAtTheServer();
    void layoutHasLanguagesSkinAndHeaders();
    void badgeShowsUnreadMessages();
    void signingInReloadsAsTheMember();
    void switchingLanguageReloadsInIt();
    void analyticsAddressIsRedacted_data();
    void analyticsAddressIsRedacted();
    void badOptions_data();
    void badOptions();

private:
    // Holds messages for English and Arabic only; badOptions_data relies on Hebrew being absent.
    QTemporaryDir m_scenario;
    QTemporaryDir m_work;
    ServerProcess m_server;
    DemoOptions m_options;
    // Both pointers stay null until initTestCase reaches them, so cleanupTestCase can delete them
    // even after an early failure.
    MessageCenterHost *m_pHost = nullptr;
    DemoWindow *m_pWindow = nullptr;
};

// Each step uses the result of the one before: the server serves the scenario folder, the options
// carry the server's address, the layout is written from the options, and the host starts with
// them. A failed check returns at once and leaves the later steps undone.
void TestDemoHost::initTestCase()
{
    // One unread message that does not pop up, so that no modal window opens by itself.
    QVERIFY(m_scenario.isValid() && m_work.isValid());
    // Needed because writeFile opens files only in folders that exist.
    QVERIFY(QDir(m_scenario.path()).mkpath("messages"));
    const QByteArray message = R"([{"id":"7","push_message_id":"70","coupon_id":"0","is_pop":"0","title":"Quiet",
                                   "content":"Nothing pops up","effective_time":"1700000000",
                                   "thumbnail_url":"","image_url":"","open_url":""}])";
    QVERIFY(writeFile(m_scenario.filePath("messages/English.json"), message));
    // The same message again under the second language, so that switching to Arabic finds a list
    // of its own.
    QVERIFY(writeFile(m_scenario.filePath("messages/Arabic.json"), message));
    QVERIFY2(m_server.start({"--scenario", m_scenario.path()}), qPrintable(m_server.errorOutput()));

    QString error;
    // The first entry takes the place of the program name. The guest id, member id, token and
    // header given here are the values the later tests look for.
    const QStringList arguments{"demo-host", "--server", m_server.baseUrl(), "--work-dir", m_work.path(),
                                "--guest-uuid", "host-test-guest", "--member-id", "2024",
                                "--member-token", "token-2024", "--header", "X-Demo=yes"};
    QVERIFY2(m_options.parse(arguments, &error) == DemoOptions::Parse::Run, qPrintable(error));
    QVERIFY2(InstallationLayout().write(m_options, &error), qPrintable(error));

    m_pHost = new MessageCenterHost(this);
    QVERIFY2(m_pHost->load(QStringLiteral(MC_PLUGIN_PATH), &error), qPrintable(error));
    // Created before start(), so the window is there when the first load ends.
    m_pWindow = new DemoWindow(m_pHost, m_options);
    m_pWindow->show();
    // A fixed time, so that badgeShowsUnreadMessages can compare the install_time property
    // exactly.
    m_pHost->start(m_options, QStringLiteral("2026-01-31 09:30:00"));
}

void TestDemoHost::cleanupTestCase()
{
    // The window was given the host's pointer, so it goes first. Deleting the host also takes it
    // out of its parent's child list, so it is not deleted twice.
    delete m_pWindow;
    delete m_pHost;
    m_server.stop();
}

void TestDemoHost::layoutPointsThePlugInAtTheServer()
{
    // The key "url/msg" means the entry msg in the [url] group of the file that initTestCase had
    // written.
    QSettings urls(InstallationLayout::resourcesDir() + "/MessageCenter/conf/url_config.ini", QSettings::IniFormat);
    const QString query = "?information_sources=1001";
    QCOMPARE(urls.value("url/msg").toString(), m_server.baseUrl() + "/api/messages" + query);
    QCOMPARE(urls.value("url/msg_by_id").toString(), m_server.baseUrl() + "/api/messages/by-id" + query);
    QCOMPARE(urls.value("url/check_bind_member").toString(), m_server.baseUrl() + "/api/guest/check-bind" + query);
    QCOMPARE(urls.value("url/update").toString(), m_server.baseUrl() + "/api/plugin/update" + query);
    // The test group has to repeat the normal one, or the plug-in could be sent to another
    // address.
    QCOMPARE(urls.value("url_test/msg").toString(), urls.value("url/msg").toString());
    // QSettings reads a comma-separated INI value as a string list. The extra parentheses keep the
    // comma inside the braces from splitting the macro's arguments.
    QCOMPARE(urls.value("RTL_Lang/NeedRTLLang").toStringList(), (QStringList{"Arabic", "Hebrew"}));
}

void TestDemoHost::layoutHasLanguagesSkinAndHeaders()
{
    const QString resources = InstallationLayout::resourcesDir();
    // Matched by index with builtInLanguages(), so the order must agree, and a further built-in
    // language needs a further title here.
    const QStringList titles = {"Message Center", "مركز الرسائل", "メッセージセンター"};
    const QStringList languages = DemoOptions::builtInLanguages();
    for (int i = 0; i < languages.size(); ++i) {
        QSettings texts(resources + "/MessageCenter/language/" + languages.at(i) + ".ini", QSettings::IniFormat);
        // Without this, Qt 5 would not decode the file as UTF-8, and the Arabic and Japanese
        // titles would not compare equal.
        texts.setIniCodec("UTF8");
        texts.beginGroup("language");
        QCOMPARE(texts.value("Message Center").toString(), titles.at(i));
        QVERIFY(!texts.value("No new message. Enjoy the program!").toString().isEmpty());
        // The five shown texts and the four spoken words.
        for (const char *spoken : {"Unread", "Pinned", "Opens link", "Messages"})
            QVERIFY(!texts.value(QLatin1String(spoken)).toString().isEmpty());
        // Five shown texts and four spoken words make 9, so an added text fails here as surely as
        // a lost one.
        QCOMPARE(texts.childKeys().size(), 9);
    }
    QImageReader loading(resources + "/MessageCenter/skin/loading.gif");
    QCOMPARE(loading.format(), QByteArray("gif"));
    // More than one image means that the picture is animated.
    QVERIFY(loading.imageCount() > 1);
    QVERIFY(!QImage(resources + "/MessageCenter/skin/failed.png").isNull());
    QVERIFY(!QImage(resources + "/MessageCenter/skin/empty.png").isNull());
    QSettings headers(resources + "/Member/testEx.ini", QSettings::IniFormat);
    // The option value "X-Demo=yes" is split at the equals sign into key and value.
    QCOMPARE(headers.value("RequestHeader/X-Demo").toString(), QStringLiteral("yes"));
    QVERIFY(!QFile::exists(resources + "/Member/temp.dat"));
}

void TestDemoHost::badgeShowsUnreadMessages()
{
    // Waits for the load begun in initTestCase. The tests after this one count on it having ended.
    QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->messagesButton()->hasUnread(), kWaitMs);
    // The guest id travels to the server as software_code.
    QVERIFY(m_server.output().contains("software_code=host-test-guest"));
    // While no member is signed in, the property holds -1 and not 0.
    QCOMPARE(qApp->property("member_id").toInt(), -1);
    QCOMPARE(qApp->property("guest_uuid").toString(), QStringLiteral("host-test-guest"));
    QCOMPARE(qApp->property("install_time").toString(), QStringLiteral("2026-01-31 09:30:00"));
    QVERIFY(!qApp->property("record_guest_info").toString().isEmpty());
}

void TestDemoHost::signingInReloadsAsTheMember()
{
    // The plug-in drops a reload asked for while one runs; the badge test saw the first one end.
    QVERIFY(m_server.output().contains("member_id=&"));
    // Made before the click, so that the end of the reload can't be missed.
    QSignalSpy loads(m_pHost, &MessageCenterHost::loadFinished);
    // Takes the first check box found, so the window must not gain another one ahead of it. The
    // properties are compared right after, without a wait: they must be set before setChecked
    // returns.
    m_pWindow->findChild<QCheckBox *>()->setChecked(true);
    QCOMPARE(qApp->property("member_id").toInt(), 2024);
    QCOMPARE(qApp->property("member_token").toString(), QStringLiteral("token-2024"));
    QVERIFY(m_pHost->isSignedIn());
    QTRY_VERIFY_WITH_TIMEOUT(loads.count() > 0, kWaitMs);
    // The closing "&" makes the whole value count: "member_id=2024&" does not match a longer id
    // such as 20245.
    QVERIFY(m_server.output().contains("member_id=2024&"));
}

void TestDemoHost::switchingLanguageReloadsInIt()
{
    // The sign-in test waited for its reload to end, so this one is not dropped. The member is
    // still signed in here.
    QSignalSpy loads(m_pHost, &MessageCenterHost::loadFinished);
    m_pWindow->findChild<QComboBox *>()->setCurrentText("Arabic");
    QCOMPARE(m_pHost->language(), QStringLiteral("Arabic"));
    QTRY_VERIFY_WITH_TIMEOUT(loads.count() > 0, kWaitMs);
    QVERIFY(m_server.output().contains("lang=Arabic&"));
}

void TestDemoHost::analyticsAddressIsRedacted_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("printed");
    // Only the value of api_secret is replaced; the other parameter and the order stay as they
    // were.
    QTest::newRow("secret blanked") << "https://a.example/mp/collect?measurement_id=G-1&api_secret=s3cr3t"
                                    << "https://a.example/mp/collect?measurement_id=G-1&api_secret=REDACTED";
    QTest::newRow("no secret") << "https://a.example/mp/collect?x=1" << "https://a.example/mp/collect?x=1";
}

void TestDemoHost::analyticsAddressIsRedacted()
{
    QFETCH(QString, url);
    QFETCH(QString, printed);
    QCOMPARE(EventPrinter::redactedUrl(url), printed);
}

void TestDemoHost::badOptions_data()
{
    // Each row leaves out the program name, which badOptions puts in front, and carries one reason
    // to be refused.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown language") << QStringList{"--language", "Klingon"};
    QTest::newRow("server not http") << QStringList{"--server", "ftp://127.0.0.1/"};
    QTest::newRow("zero timeout") << QStringList{"--timeout", "0"};
    QTest::newRow("install time format") << QStringList{"--install-time", "31.01.2026"};
    QTest::newRow("header without value") << QStringList{"--header", "X-Demo"};
    QTest::newRow("unknown script") << QStringList{"--script", "dance"};
    QTest::newRow("negative member") << QStringList{"--member-id", "-3"};
    QTest::newRow("unknown option") << QStringList{"--colour", "blue"};
    QTest::newRow("fresh and a work directory") << QStringList{"--fresh", "--work-dir", "/tmp/x"};
    QTest::newRow("missing scenario folder") << QStringList{"--scenario", "/nonexistent/scenario"};
    // The scenario folder itself is good, since initTestCase has filled it before the rows are
    // built. Only the language is at fault.
    QTest::newRow("language the scenario does not bring") << QStringList{"--scenario", m_scenario.path(), "--language", "Hebrew"};
}

void TestDemoHost::badOptions()
{
    QFETCH(QStringList, arguments);
    // A new object for each row, so nothing is carried over from m_options or an earlier row.
    DemoOptions options;
    QString error;
    QCOMPARE(options.parse(QStringList{"demo-host"} + arguments, &error), DemoOptions::Parse::Error);
    QVERIFY(!error.isEmpty());
}

// Creates the application object that the window and the qApp properties need, then runs the
// slots.
QTEST_MAIN(TestDemoHost)
#include "tst_demo_host.moc"
