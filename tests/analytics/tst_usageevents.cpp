/*
 * Checks the rows built for usage events and how the manager hands them to a replaceable callback.
 * Most tests create a fake host and a manager, install a lambda that records what it receives,
 * send an event and compare the recording. The time zone test changes the TZ variable of the whole
 * process and must put it back. The self-replacing test shares state through file statics, which
 * it sets before it sends anything.
 */
#include <ctime>
#include <memory>

#include <QDateTime>
#include <QTest>

#include "FakeHost.h"
#include "analytics/UsageEventRow.h"
#include "config/BuildConfig.h"
#include "plugin/CMessageManager.h"

class tst_UsageEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void row_data();
    void row();
    void handedToCallback();
    void endpoint_data();
    void endpoint();
    void callbackMayChangeRows();
    void messageLabel();
    void labelDateInTimeZone_data();
    void labelDateInTimeZone();
    void callbackReplacingItself();
};

namespace {
// Read by the self-replacing callback below through statics only: its own captures may be gone.
CMessageManager *s_manager = nullptr;
// A weak pointer watches the state without keeping it alive, so expiry shows the moment the first
// callback and its captures are destroyed.
std::weak_ptr<int> s_firstCallbackState;
bool s_stateGoneWhileRunning = false;
int s_secondCallbackCalls = 0;

/// Sets TZ for this process; Qt reads the zone again on each local-time conversion.
void useTimeZone(const QByteArray &zone)
{
    // The C library caches the zone it last read, so the variable alone is not enough: tzset makes
    // it take the new value.
    qputenv("TZ", zone);
    tzset();
}
}

void tst_UsageEvents::row_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("row");
    QTest::newRow("open") << QString() << QStringLiteral("mc_open") << QStringLiteral("mc_popup")
                          << QStringList{QStringLiteral("ea=mc_list"), QStringLiteral("event_action=mc_open"),
                                         QStringLiteral("module=mc_popup")};
    // With a label the row gains an el field, placed between the action and the module. The
    // comparison is of whole lists, so the order counts as well as the content.
    QTest::newRow("list click") << QStringLiteral("Spring Sale_2024/05/03") << QStringLiteral("list_click")
                                << QStringLiteral("mc_popup")
                                << QStringList{QStringLiteral("ea=mc_list"), QStringLiteral("event_action=list_click"),
                                               QStringLiteral("el=Spring Sale_2024/05/03"),
                                               QStringLiteral("module=mc_popup")};
    // An empty label or module leaves its field out altogether instead of adding a bare "el=" or
    // "module=".
    QTest::newRow("action only") << QString() << QStringLiteral("x") << QString()
                                 << QStringList{QStringLiteral("ea=mc_list"), QStringLiteral("event_action=x")};
    // The action is different: its field stays even when the text is empty.
    QTest::newRow("empty action") << QString() << QString() << QString()
                                  << QStringList{QStringLiteral("ea=mc_list"), QStringLiteral("event_action=")};
    // Texts that look like Qt's numbered placeholders must come through unchanged. If the fields
    // were filled by chained arg() calls, the %1 in the action could be replaced by the label.
    QTest::newRow("placeholders kept") << QStringLiteral("%1=%2") << QStringLiteral("a%1") << QStringLiteral("%2")
                                       << QStringList{QStringLiteral("ea=mc_list"), QStringLiteral("event_action=a%1"),
                                                      QStringLiteral("el=%1=%2"), QStringLiteral("module=%2")};
}

void tst_UsageEvents::row()
{
    QFETCH(QString, label);
    QFETCH(QString, action);
    QFETCH(QString, module);
    QFETCH(QStringList, row);
    QCOMPARE(QStringList(UsageEventRow::Build(label, action, module)), row);
}

void tst_UsageEvents::handedToCallback()
{
    mctest::FakeHost host;
    CMessageManager manager;
    // No callback is set yet. This event must be dropped, not queued, which the later check for
    // exactly one batch proves.
    manager.SendMCListTag(QString(), QStringLiteral("mc_open"), QStringLiteral("mc_popup"));
    QList<QList<QList<QString>>> batches;
    QStringList urls;
    QList<int> counts;
    // The lambda captures locals by reference, so it must not be called after this test returns.
    manager.SetSendGAFunc([&](const QString &url, QList<QList<QString>> &rows, int n) {
        urls << url;
        batches << rows;
        counts << n;
    });
    manager.SendMCListTag(QStringLiteral("T_2024/01/02"), QStringLiteral("detail_click"), QStringLiteral("mc_popup"));
    QCOMPARE(batches.size(), 1);
    QCOMPARE(batches.at(0).size(), 1);
    // The first row received is the detail click, so nothing of the earlier event has slipped in
    // ahead of it.
    QCOMPARE(QStringList(batches.at(0).at(0)),
             (QStringList{QStringLiteral("ea=mc_list"), QStringLiteral("event_action=detail_click"),
                          QStringLiteral("el=T_2024/01/02"), QStringLiteral("module=mc_popup")}));
    QCOMPARE(counts, QList<int>{1});
    QCOMPARE(urls, QStringList{QString::fromLatin1(BuildConfig::kAnalyticsEndpoint)});
}

void tst_UsageEvents::endpoint_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("passed");
    QTest::newRow("empty gets default") << QString() << QString::fromLatin1(BuildConfig::kAnalyticsEndpoint);
    QTest::newRow("given kept") << QStringLiteral("https://example.invalid/x") << QStringLiteral("https://example.invalid/x");
}

void tst_UsageEvents::endpoint()
{
    QFETCH(QString, given);
    QFETCH(QString, passed);
    mctest::FakeHost host;
    CMessageManager manager;
    QString seen;
    manager.SetSendGAFunc([&seen](const QString &url, QList<QList<QString>> &, int) { seen = url; });
    QList<QList<QString>> rows;
    // The count of 7 does not match the empty row list; the callback here looks at the address
    // alone.
    manager.CallSendGAFunc(given, rows, 7);
    QCOMPARE(seen, passed);
    // The built-in address is checked for its form: scheme, path and the names of both query
    // parameters. Their values are left open, so they may differ between builds.
    const QUrl url(QString::fromLatin1(BuildConfig::kAnalyticsEndpoint));
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.path(), QStringLiteral("/mp/collect"));
    QVERIFY(url.query().startsWith(QLatin1String("measurement_id=")));
    QVERIFY(url.query().contains(QLatin1String("&api_secret=")));
}

void tst_UsageEvents::callbackMayChangeRows()
{
    mctest::FakeHost host;
    CMessageManager manager;
    manager.SetSendGAFunc([](const QString &, QList<QList<QString>> &rows, int) { rows.append({QStringLiteral("x")}); });
    QList<QList<QString>> rows;
    // The rows travel by reference, so what the callback appends must show up in the caller's own
    // list, which grows from 0 to 1.
    manager.CallSendGAFunc(QString(), rows, 1);
    QCOMPARE(rows.size(), 1);
}

void tst_UsageEvents::messageLabel()
{
    // Noon local time is converted to seconds and back in the same zone, so the expected date
    // holds wherever the test runs.
    const QDateTime local(QDate(2024, 3, 1), QTime(12, 0));
    QCOMPARE(UsageEventRow::MessageLabel(QStringLiteral("Sale"), uint(local.toSecsSinceEpoch())),
             QStringLiteral("Sale_2024/03/01"));
    // The expected date is computed in local time too, because second 0 falls on 1969/12/31 west
    // of Greenwich and on 1970/01/01 east of it.
    const QString epoch = QDateTime::fromSecsSinceEpoch(0).toString(QStringLiteral("yyyy/MM/dd"));
    QCOMPARE(UsageEventRow::MessageLabel(QStringLiteral("x"), 0), QStringLiteral("x_") + epoch);
}

void tst_UsageEvents::labelDateInTimeZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<uint>("pushDate");
    QTest::addColumn<QString>("label");
    // In POSIX zone strings the number is what must be added to local time to reach UTC, so EST5
    // lies west. Second 0 is then 19:00 on the last day of 1969.
    QTest::newRow("epoch, five hours west") << QByteArray("EST5") << 0u << QStringLiteral("el=Sale_1969/12/31");
    QTest::newRow("epoch, nine hours east") << QByteArray("JST-9") << 0u << QStringLiteral("el=Sale_1970/01/01");
    // Going back to the first zone after another one shows that no earlier zone or date is
    // remembered between conversions.
    QTest::newRow("epoch, west again") << QByteArray("EST5") << 0u << QStringLiteral("el=Sale_1969/12/31");
    // 2024-05-03 02:00 UTC.
    QTest::newRow("May, ten hours west") << QByteArray("HST10") << 1714701600u << QStringLiteral("el=Sale_2024/05/02");
    // The same second gives 16:00 on 2 May ten hours west and 03:00 on 3 May one hour east.
    QTest::newRow("May, one hour east") << QByteArray("CET-1") << 1714701600u << QStringLiteral("el=Sale_2024/05/03");
}

void tst_UsageEvents::labelDateInTimeZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(uint, pushDate);
    QFETCH(QString, label);
    const QByteArray previous = qgetenv("TZ");
    // Asked separately because an unset TZ and an empty one mean different things to the C
    // library, and each must be restored as it was.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    useTimeZone(zone);
    mctest::FakeHost host;
    CMessageManager manager;
    QList<QString> row;
    // value(0) yields an empty row when the list is empty, so a missing row fails the comparison
    // instead of tripping an assertion.
    manager.SetSendGAFunc([&row](const QString &, QList<QList<QString>> &rows, int) { row = rows.value(0); });
    manager.SendMCListTag(UsageEventRow::MessageLabel(QStringLiteral("Sale"), pushDate), QStringLiteral("list_click"),
                          QStringLiteral("mc_popup"));
    // The zone is restored before the comparison, since a failing QCOMPARE returns at once and
    // would leave later tests in the wrong zone.
    if (hadZone)
        useTimeZone(previous);
    else {
        qunsetenv("TZ");
        tzset();
    }
    QCOMPARE(row, (QList<QString>{QStringLiteral("ea=mc_list"), QStringLiteral("event_action=list_click"), label,
                                  QStringLiteral("module=mc_popup")}));
}

void tst_UsageEvents::callbackReplacingItself()
{
    mctest::FakeHost host;
    CMessageManager manager;
    s_manager = &manager;
    s_stateGoneWhileRunning = false;
    s_secondCallbackCalls = 0;
    {
        // State that lives exactly as long as the first callback does.
        auto state = std::make_shared<int>(1);
        // Once this block ends, the local pointer is gone and the callback's captured copy is the
        // one thing that keeps the state alive.
        s_firstCallbackState = state;
        manager.SetSendGAFunc([state](const QString &, QList<QList<QString>> &, int) {
            // Replaces the callback while it is still running. If the manager did not keep the
            // running one alive, its captures would be destroyed here and the next line would
            // record true.
            s_manager->SetSendGAFunc([](const QString &, QList<QList<QString>> &, int) { ++s_secondCallbackCalls; });
            s_stateGoneWhileRunning = s_firstCallbackState.expired();
        });
    }
    manager.SendMCListTag(QString(), QStringLiteral("mc_open"), QStringLiteral("mc_popup"));
    QVERIFY(!s_stateGoneWhileRunning);
    // The event in progress belongs to the first callback alone; the replacement must not receive
    // it as well.
    QCOMPARE(s_secondCallbackCalls, 0);
    // The running call is over: the first callback is gone, the second one takes the next event.
    QVERIFY(s_firstCallbackState.expired());
    manager.SendMCListTag(QString(), QStringLiteral("mc_close"), QStringLiteral("mc_popup"));
    QCOMPARE(s_secondCallbackCalls, 1);
    s_manager = nullptr;
}

QTEST_MAIN(tst_UsageEvents)
#include "tst_usageevents.moc"
