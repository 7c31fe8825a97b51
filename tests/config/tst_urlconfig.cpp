/*
 * Checks what the manager takes from its configuration files when its folder is first set: the
 * request addresses, the right-to-left languages and the extra request headers. Each test writes
 * files through a fake host, then creates a manager and calls InitDir, after which the values are
 * compared. The files must be in place before that call, since later calls do not read the
 * addresses again. Private values are reached through a test access class.
 */
#include <QTest>

#include "FakeHost.h"
#include "config/PathConfig.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;

class tst_UrlConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void urls_data();
    void urls();
    void rtlLanguages_data();
    void rtlLanguages();
    void requestHeaders_data();
    void requestHeaders();
    void readOnceAtFirstInit();
};

namespace {
// The first group has all four addresses and the test group only one, so a fallback from one group
// to the other would show.
const QString kUrlGroups = QStringLiteral(
    "[url]\nmsg=http://a/msg?x=1\nmsg_by_id=http://a/id?x=1\ncheck_bind_member=http://a/bind?information_sources=7\n"
    "update=http://a/up?x=1\n[url_test]\nmsg=http://t/msg?x=1\n");
}

void tst_UrlConfig::urls_data()
{
    QTest::addColumn<bool>("config");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("marker");
    // The expected list holds the message, message by id, member binding and update addresses, in
    // that order. An address that is not configured is an empty string.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no file") << false << QString() << false << QStringList{QString(), QString(), QString(), QString()};
    QTest::newRow("url group") << true << kUrlGroups << false
                               << QStringList{QStringLiteral("http://a/msg?x=1"), QStringLiteral("http://a/id?x=1"),
                                              QStringLiteral("http://a/bind?information_sources=7"),
                                              QStringLiteral("http://a/up?x=1")};
    // With the marker only url_test counts, even where it lacks keys.
    QTest::newRow("test marker") << true << kUrlGroups << true
                                 << QStringList{QStringLiteral("http://t/msg?x=1"), QString(), QString(), QString()};
    // A section header without its bracket, a key without a value and stray equals signs must not
    // stop the valid group between them from being read.
    QTest::newRow("malformed") << true << QStringLiteral("[url\nmsg\n=\x01\n[url]\nmsg=ok\n===\n") << false
                               << QStringList{QStringLiteral("ok"), QString(), QString(), QString()};
    // Qt's reader would split these at the comma; a URL is one text.
    QTest::newRow("comma in a query") << true
                                      << QStringLiteral("[url]\nmsg=http://h/m?pid=1,2\nupdate=http://h/u?a=b, c,d\n")
                                      << false
                                      << QStringList{QStringLiteral("http://h/m?pid=1,2"), QString(), QString(),
                                                     QStringLiteral("http://h/u?a=b, c,d")};
    // Quotes are removed and the escape becomes "A", while the commas stay. In the last value the
    // blank after the comma is dropped, and the next line is not part of it.
    QTest::newRow("comma beside quotes and escapes")
        << true << QStringLiteral("[url]\nmsg=\"a,b\",c\nmsg_by_id=\\x41,b\nupdate=x, \ny\n") << false
        << QStringList{QStringLiteral("a,b,c"), QStringLiteral("A,b"), QString(), QStringLiteral("x,")};
    // Only a value that starts with a stored variant is decoded by Qt's reader.
    QTest::newRow("variant marker in a comment")
        << true << QStringLiteral("[url]\n; @Variant(\\0\\0\\0\\v\\x10\\0\\0\\0)\nmsg=ok\n") << false
        << QStringList{QStringLiteral("ok"), QString(), QString(), QString()};
    // Text that looks like a stored variant stays as it is when it stands in the middle of a
    // value.
    QTest::newRow("variant marker in a query")
        << true << QStringLiteral("[url]\nmsg=http://h/m?x=@Variant(1)&y=@DateTime(2)\n") << false
        << QStringList{QStringLiteral("http://h/m?x=@Variant(1)&y=@DateTime(2)"), QString(), QString(), QString()};
    // A doubled @ at the start is how an ini file written by Qt marks a literal one, so one of the
    // two is removed.
    QTest::newRow("escaped variant marker")
        << true << QStringLiteral("[url]\nmsg=@@Variant(1)\nupdate=@@DateTime(x)\n") << false
        << QStringList{QStringLiteral("@Variant(1)"), QString(), QString(), QStringLiteral("@DateTime(x)")};
}

void tst_UrlConfig::urls()
{
    QFETCH(bool, config);
    QFETCH(QString, text);
    QFETCH(bool, marker);
    QFETCH(QStringList, expected);
    FakeHost host;
    if (config)
        QVERIFY(host.writeFile(QStringLiteral("MessageCenter/conf/url_config.ini"), text.toUtf8()));
    // The marker has to exist before InitDir, which chooses the group to read.
    if (marker)
        QVERIFY(host.writeTestMarker());
    CMessageManager manager;
    manager.InitDir(host.workDir());
    QCOMPARE((QStringList{manager.msgUrl(), CMessageManagerTestAccess::msgByIdUrl(manager),
                          CMessageManagerTestAccess::checkBindMemberUrl(manager),
                          CMessageManagerTestAccess::updateUrl(manager)}),
             expected);
    // Without a file even the default languages are absent: the list stays empty.
    if (!config)
        QVERIFY(manager.rtlLanguages().isEmpty());
}

void tst_UrlConfig::rtlLanguages_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("expected");
    // These defaults apply when the configuration file exists but names no language.
    const QStringList defaults{QStringLiteral("Arabic"), QStringLiteral("Hebrew")};
    QTest::newRow("absent") << QString() << defaults;
    // A key with an empty value counts as not set and does not switch the languages off.
    QTest::newRow("empty") << QStringLiteral("[RTL_Lang]\nNeedRTLLang=\n") << defaults;
    QTest::newRow("one") << QStringLiteral("[RTL_Lang]\nNeedRTLLang=Persian\n") << QStringList{QStringLiteral("Persian")};
    // Here a comma does separate entries, unlike in an address, and the blank after it is not part
    // of the name.
    QTest::newRow("list") << QStringLiteral("[RTL_Lang]\nNeedRTLLang=Urdu, Arabic\n")
                          << QStringList{QStringLiteral("Urdu"), QStringLiteral("Arabic")};
}

void tst_UrlConfig::rtlLanguages()
{
    QFETCH(QString, group);
    QFETCH(QStringList, expected);
    FakeHost host;
    QVERIFY(host.writeUrlConfig(QStringLiteral("http://127.0.0.1:9"), group));
    CMessageManager manager;
    manager.InitDir(host.workDir());
    QCOMPARE(manager.rtlLanguages(), expected);
}

void tst_UrlConfig::requestHeaders_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << QByteArray() << QStringList();
    // Written as B before A but expected as A before B, because the map sorts its keys. The value
    // of the first also shows that the file is read as UTF-8.
    QTest::newRow("two, key order") << QByteArray("[RequestHeader]\nX-B=2\nX-A=\xe6\x97\xa5\n")
                                    << QStringList{QStringLiteral("X-A=") + QString::fromUtf8("日"),
                                                   QStringLiteral("X-B=2")};
    // Keys from another group must not end up among the headers.
    QTest::newRow("empty group") << QByteArray("[RequestHeader]\n[Other]\nX=1\n") << QStringList();
    // The explicit length keeps the bytes after the embedded zero, where the array would otherwise
    // end.
    QTest::newRow("garbage") << QByteArray("\xff\xfe\x00[[[\n=\n", 10) << QStringList();
    // Header values with commas must arrive whole, with the blanks around the commas kept.
    QTest::newRow("comma in a value")
        << QByteArray("[RequestHeader]\nAccept=text/html, application/json\nX-List=a,b ,c\n")
        << QStringList{QStringLiteral("Accept=text/html, application/json"), QStringLiteral("X-List=a,b ,c")};
}

void tst_UrlConfig::requestHeaders()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    FakeHost host;
    // An empty array stands for no file at all, so the first row tests a missing file and not an
    // empty one.
    if (!file.isEmpty())
        QVERIFY(host.writeFile(QStringLiteral("Member/testEx.ini"), file));
    CMessageManager manager;
    manager.InitDir(host.workDir());
    QStringList actual;
    const QMap<QString, QString> &headers = CMessageManagerTestAccess::requestHeaders(manager);
    // Walking the map gives the headers in key order, so the joined list can be compared directly.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        actual << it.key() + QLatin1Char('=') + it.value();
    QCOMPARE(actual, expected);
}

void tst_UrlConfig::readOnceAtFirstInit()
{
    FakeHost host;
    QVERIFY(host.writeUrlConfig(QStringLiteral("http://127.0.0.1:9")));
    CMessageManager manager;
    manager.InitDir(host.workDir());
    const QString first = manager.msgUrl();
    // Guards the comparison further down: two empty addresses would be equal and prove nothing.
    QVERIFY(!first.isEmpty());
    // The port changes from 9 to 10, so reading the file a second time would give a different
    // address.
    QVERIFY(host.writeUrlConfig(QStringLiteral("http://127.0.0.1:10")));
    const QString otherWork = host.workDir() + QLatin1String("/other");
    manager.InitDir(otherWork);
    QCOMPARE(manager.msgUrl(), first);
    // The second call is not ignored altogether: the base folder follows it, while the addresses
    // stay as first read.
    QCOMPARE(PathConfig::baseDir, otherWork + QLatin1Char('/'));
}

QTEST_MAIN(tst_UrlConfig)
#include "tst_urlconfig.moc"
