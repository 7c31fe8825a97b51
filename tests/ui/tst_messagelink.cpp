#include <memory>

#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTest>
#include <QTime>
#include <QUrl>

#include "UiTestHost.h"
#include "config/BuildConfig.h"
#include "config/CPublicFunction.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMessageLink.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

using uitest::LinkCatcher;
using uitest::TestMessage;
using uitest::UiTestHost;

namespace {

// Also holds schemes that must never be opened: without a handler for them, a wrongly opened link
// would go to the system and the catcher's list would still be empty.
const QStringList kCaughtSchemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                    QStringLiteral("myapp"), QStringLiteral("ftp")};
// A list URL whose product id is 12, among other query items.
const char kMsgTargetWithPid[] = "/msg?pid=1&information_sources=12&x=2";

} // namespace

class tst_MessageLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void openLink_data();
    void openLink();
    void textAndPictureBothOpen_data();
    void textAndPictureBothOpen();
    void nothingSelectedOpensNothing();
    void couponQueryJoinsTheLink_data();
    void couponQueryJoinsTheLink();
    void detailClickLabel();

private:
    std::unique_ptr<LinkCatcher> m_catcher;
};

// Runs before each test function and each of its data rows, so the list of opened links starts
// empty every time.
void tst_MessageLink::init()
{
    m_catcher = std::make_unique<LinkCatcher>();
    for (const QString &scheme : kCaughtSchemes)
        QDesktopServices::setUrlHandler(scheme, m_catcher.get(), "open");
}

void tst_MessageLink::cleanup()
{
    // The handlers go first, while the catcher still exists, so that no scheme is left pointing at
    // a deleted object.
    for (const QString &scheme : kCaughtSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
    m_catcher.reset();
}

void tst_MessageLink::openLink_data()
{
    QTest::addColumn<QString>("openUrl");
    QTest::addColumn<int>("couponId");
    QTest::addColumn<QString>("memberToken");
    QTest::addColumn<bool>("opened");
    QTest::newRow("plain https") << "https://shop.example/sale" << 0 << QString() << true;
    QTest::newRow("plain http") << "http://shop.example/sale?a=1" << 0 << QString() << true;
    // An id of zero or below means no coupon, so the link must arrive without any added query.
    QTest::newRow("negative coupon") << "https://shop.example/sale" << -3 << QString() << true;
    QTest::newRow("scheme in capitals") << "HTTPS://shop.example/sale" << 0 << QString() << true;
    QTest::newRow("coupon for a guest") << "https://shop.example/coupon" << 7 << QString() << true;
    QTest::newRow("coupon for a member") << "https://shop.example/coupon" << 7 << "tok-42" << true;
    QTest::newRow("file link") << "file:///etc/passwd" << 0 << QString() << false;
    // A coupon does not make a refused scheme acceptable.
    QTest::newRow("file coupon link") << "file:///tmp/run.sh" << 7 << QString() << false;
    QTest::newRow("application scheme") << "myapp://install?pkg=1" << 0 << QString() << false;
    QTest::newRow("ftp link") << "ftp://files.example/x" << 0 << QString() << false;
    QTest::newRow("no host") << "https:///path" << 0 << QString() << false;
    QTest::newRow("relative") << "/coupon/7" << 0 << QString() << false;
    QTest::newRow("empty") << QString() << 0 << QString() << false;
}

void tst_MessageLink::openLink()
{
    QFETCH(QString, openUrl);
    QFETCH(int, couponId);
    QFETCH(QString, memberToken);
    QFETCH(bool, opened);
    UiTestHost host;
    // The member is set before the host starts; the comparison of memberToken() after loading
    // confirms that the manager has taken the token up.
    if (!memberToken.isEmpty())
        host.host.setMember(42, memberToken);
    QVERIFY(host.start(QStringLiteral("English"), QLatin1String(kMsgTargetWithPid)));
    host.manager.UpdateRegisterState(memberToken.isEmpty() ? 0 : 1);
    QVERIFY(host.manager.msgUrl().endsWith(QLatin1String(kMsgTargetWithPid)));

    TestMessage m;
    // The two ids differ, so the message_id of 55 expected below can only come from push.
    m.id = 5;
    m.push = 55;
    m.title = QStringLiteral("Sale");
    m.content = QStringLiteral("Half price");
    m.effective = 1700000000u;
    m.openUrl = openUrl;
    m.coupon = couponId;
    QVERIFY(host.load({m}));
    QCOMPARE(host.manager.memberToken(), memberToken);

    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    dialog.show();
    // The row becomes checked only once the event loop has turned; a click before that opens
    // nothing, as nothingSelectedOpensNothing() shows.
    QTRY_COMPARE(dialog.buttonGroup().checkedId(), 0);
    QTest::mouseClick(dialog.ui().m_pLabelImage, Qt::LeftButton);

    if (!opened) {
        QVERIFY(m_catcher->opened.isEmpty());
        return;
    }
    // Nothing is waited for after the click, so the link has to be handed over within the click
    // itself, and just once.
    QCOMPARE(m_catcher->opened.size(), 1);
    const QString link = m_catcher->opened.first().toString(QUrl::FullyEncoded);
    if (couponId <= 0) {
        QCOMPARE(m_catcher->opened.first(), QUrl(openUrl, QUrl::TolerantMode));
        return;
    }
    // Holds only for addresses without a query or fragment of their own, as the coupon rows here
    // are; couponQueryJoinsTheLink() covers the other forms.
    const QString prefix = openUrl + QStringLiteral("?signal=");
    const QString suffix = QStringLiteral("&origin=%1").arg(memberToken.isEmpty() ? 2 : 1);
    QVERIFY2(link.startsWith(prefix), qPrintable(link));
    QVERIFY2(link.endsWith(suffix), qPrintable(link));
    // What is left between the two known ends. For the guest, the prefix is 27 + 8 = 35 characters
    // and "&origin=2" is 9, so the signal is the link's length less 44.
    const QString signal = link.mid(prefix.size(), link.size() - prefix.size() - suffix.size());
    const QString document = CPublicFunction::Decrypt(signal, QLatin1String(BuildConfig::kCipherKey));

    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(json.isObject());
    const QJsonObject object = json.object();
    QCOMPARE(object.size(), 3);
    // A guest's token must be present as an empty string; a missing or null value would also read
    // as empty, hence the type check.
    QVERIFY(object.value(QStringLiteral("token")).isString());
    QCOMPARE(object.value(QStringLiteral("token")).toString(), memberToken);
    QVERIFY(object.value(QStringLiteral("message_id")).isDouble());
    QCOMPARE(object.value(QStringLiteral("message_id")).toInt(), 55);
    QVERIFY(object.value(QStringLiteral("pid")).isString());
    // The 12 is the value of information_sources in the list address, not of its pid item, which
    // is 1, and it travels as a string while message_id is a number.
    QCOMPARE(object.value(QStringLiteral("pid")).toString(), QStringLiteral("12"));
    // The indented form, members in key order, four spaces, a final line break.
    const QString indented = QStringLiteral("{\n    \"message_id\": 55,\n    \"pid\": \"12\",\n    \"token\": \"%1\"\n}\n")
                                 .arg(memberToken);
    QCOMPARE(document, indented);
}

void tst_MessageLink::textAndPictureBothOpen_data()
{
    QTest::addColumn<bool>("picture");
    QTest::newRow("picture") << true;
    QTest::newRow("text") << false;
}

void tst_MessageLink::textAndPictureBothOpen()
{
    QFETCH(bool, picture);
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m;
    m.id = 1;
    m.push = 10;
    m.title = QStringLiteral("Sale");
    m.content = QStringLiteral("Click me");
    m.openUrl = QStringLiteral("https://shop.example/one");
    QVERIFY(host.load({m}));
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_COMPARE(dialog.buttonGroup().checkedId(), 0);
    // Drops what was recorded while the window opened, so that only the click is counted.
    host.clearAnalytics();
    if (picture)
        QTest::mouseClick(dialog.ui().m_pLabelImage, Qt::LeftButton);
    else
        QTest::mouseClick(dialog.ui().label_msg_text, Qt::LeftButton);
    QCOMPARE(m_catcher->opened, QList<QUrl>{QUrl(m.openUrl)});
    QCOMPARE(host.analyticsActions(), QStringList{QStringLiteral("detail_click")});
}

void tst_MessageLink::nothingSelectedOpensNothing()
{
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m;
    m.id = 1;
    m.push = 10;
    m.openUrl = QStringLiteral("https://shop.example/one");
    QVERIFY(host.load({m}));
    // Neither shown nor given a turn of the event loop, which keeps the row unchecked.
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    // The row is pressed at construction and checked only when the press is released.
    QCOMPARE(dialog.buttonGroup().checkedId(), -1);
    host.clearAnalytics();
    // Emitted directly, as there is no visible window to click; both handlers must cope with no
    // selection.
    emit dialog.ui().m_pLabelImage->clicked();
    emit dialog.ui().label_msg_text->signalClicked();
    QVERIFY(m_catcher->opened.isEmpty());
    QVERIFY(host.analytics().isEmpty());
}

void tst_MessageLink::couponQueryJoinsTheLink_data()
{
    QTest::addColumn<QString>("openUrl");
    QTest::addColumn<QString>("memberToken");
    // The %1 marks where "signal=" and the enciphered document go; origin is 2 for a guest and 1
    // for a member.
    QTest::addColumn<QString>("expected");
    const QString guest;
    const QString member = QStringLiteral("tok-42");
    QTest::newRow("no query") << "https://shop.example/c" << guest << "https://shop.example/c?%1&origin=2";
    QTest::newRow("member") << "https://shop.example/c" << member << "https://shop.example/c?%1&origin=1";
    QTest::newRow("own query") << "https://shop.example/c?x=1" << guest << "https://shop.example/c?x=1&%1&origin=2";
    // The coupon goes in front of the #, since a browser does not send the fragment to the server.
    QTest::newRow("fragment") << "https://shop.example/c#top" << guest << "https://shop.example/c?%1&origin=2#top";
    QTest::newRow("query and fragment") << "https://shop.example/c?x=1&y=2#top" << member
                                        << "https://shop.example/c?x=1&y=2&%1&origin=1#top";
    // The question mark already there is used; a second one, or a stray &, would fail the
    // comparison.
    QTest::newRow("empty query") << "https://shop.example/c?" << guest << "https://shop.example/c?%1&origin=2";
    QTest::newRow("query ending in &") << "https://shop.example/c?x=1&" << guest
                                       << "https://shop.example/c?x=1&%1&origin=2";
    // A question mark after the # belongs to the fragment, so this address has no query yet and
    // gets its own.
    QTest::newRow("question mark in the fragment") << "https://shop.example/c#a?b" << guest
                                                   << "https://shop.example/c?%1&origin=2#a?b";
}

void tst_MessageLink::couponQueryJoinsTheLink()
{
    QFETCH(QString, openUrl);
    QFETCH(QString, memberToken);
    QFETCH(QString, expected);
    const QString msgUrl = QStringLiteral("https://s.example/msg?information_sources=12");
    STMessageInfo message{};
    message.open_url = openUrl;
    message.coupon_id = 3;
    message.push_message_id = 9;
    const QString link = CMessageLink::BuildLink(message, memberToken, msgUrl);
    // The enciphered document exactly as the cipher gives it: landing pages read it so.
    const QString signal = CPublicFunction::getEncryptDecryptByte(CMessageLink::CouponDocument(message, memberToken, msgUrl),
                                                                  QLatin1String(BuildConfig::kCipherKey));
    // A single arg() call does not scan the inserted text again, so percent escapes within the
    // signal stay as they are.
    QCOMPARE(link, expected.arg(QStringLiteral("signal=") + signal));

    // The server sees the coupon in the query, not in the fragment.
    const QUrl url(link, QUrl::TolerantMode);
    const QString query = url.query(QUrl::FullyEncoded);
    QVERIFY2(query.contains(QStringLiteral("signal=") + signal), qPrintable(query));
    QVERIFY(query.endsWith(QStringLiteral("&origin=%1").arg(memberToken.isEmpty() ? 2 : 1)));
    QCOMPARE(url.fragment(), QUrl(openUrl, QUrl::TolerantMode).fragment());
}

void tst_MessageLink::detailClickLabel()
{
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m;
    m.id = 3;
    m.push = 30;
    m.title = QStringLiteral("Spring Sale");
    m.content = QStringLiteral("Spring");
    // Noon by the machine's own clock, which read as local time gives 2024/05/03 in any time zone.
    m.effective = uint(QDateTime(QDate(2024, 5, 3), QTime(12, 0)).toSecsSinceEpoch());
    m.openUrl = QStringLiteral("https://shop.example/spring");
    QVERIFY(host.load({m}));
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    dialog.show();
    QTRY_COMPARE(dialog.buttonGroup().checkedId(), 0);
    host.clearAnalytics();
    QTest::mouseClick(dialog.ui().label_msg_text, Qt::LeftButton);
    QCOMPARE(host.analytics().size(), 1);
    QCOMPARE(host.analytics().at(0).endpoint, QString::fromLatin1(BuildConfig::kAnalyticsEndpoint));
    // The whole row is compared, so the order of its fields counts too; el joins the title and the
    // effective date with an underscore.
    QCOMPARE(host.analytics().at(0).row, (QList<QString>{QStringLiteral("ea=mc_list"), QStringLiteral("event_action=detail_click"),
                                                         QStringLiteral("el=Spring Sale_2024/05/03"),
                                                         QStringLiteral("module=mc_popup")}));
}

QTEST_MAIN(tst_MessageLink)
#include "tst_messagelink.moc"
