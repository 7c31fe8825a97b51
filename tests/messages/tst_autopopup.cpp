#include <QSignalSpy>
#include <QTest>

#include "LoadHarness.h"
#include "plugin/CMessageManager.h"

using mctest::LoadHarness;

// The auto-popup is scheduled at most once per process, so this binary holds the
// auto-popup cases alone, and the cases that must not schedule it run first.
class tst_AutoPopup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noPopup_data();
    void noPopup();
    void popsOnceAfterDelay();
};

namespace {

const QString kLastOpen = QStringLiteral("lastOpen");
const QString kId = QStringLiteral("id");
// Longer than the popup delay of 1500 ms.
constexpr int kQuietWaitMs = 2500;
constexpr int kPopupTimeoutMs = 5000;

QJsonObject popping(int id, bool pop = true)
{
    return LoadHarness::message(id, id * 10, {{QStringLiteral("is_pop"), pop ? QStringLiteral("1") : QStringLiteral("0")}});
}

} // namespace

void tst_AutoPopup::noPopup_data()
{
    QTest::addColumn<QJsonArray>("list");
    QTest::addColumn<QList<int>>("read");
    QTest::addColumn<bool>("closedToday");
    QTest::addColumn<QList<int>>("seen");
    QTest::newRow("empty list") << QJsonArray() << QList<int>() << false << QList<int>();
    QTest::newRow("nothing asks to pop") << QJsonArray{popping(1, false)} << QList<int>() << false << QList<int>();
    QTest::newRow("popping message already read") << QJsonArray{popping(1)} << QList<int>{1} << false << QList<int>();
    QTest::newRow("closed earlier today and nothing new")
        << QJsonArray{popping(1)} << QList<int>() << true << QList<int>{1};
}

void tst_AutoPopup::noPopup()
{
    QFETCH(QJsonArray, list);
    QFETCH(QList<int>, read);
    QFETCH(bool, closedToday);
    QFETCH(QList<int>, seen);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList(list);
    if (!read.isEmpty())
        h.writeIds(QStringLiteral("msg"), kId, read);
    if (closedToday)
        h.writeState(kLastOpen, QStringLiteral("date"), LoadHarness::nowSeconds());
    if (!seen.isEmpty())
        h.writeIds(kLastOpen, kId, seen);
    CMessageManager &manager = h.startManager();
    QSignalSpy popup(&manager, &CMessageManager::signalNeedAutoPopup);
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    QTest::qWait(kQuietWaitMs);
    QCOMPARE(popup.count(), 0);
}

// Closed earlier today, but a message is new: either condition is enough. The signal
// comes later than the load, once, and never again in this process.
void tst_AutoPopup::popsOnceAfterDelay()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.writeState(kLastOpen, QStringLiteral("date"), LoadHarness::nowSeconds());
    h.setList({popping(1, false), popping(2)});
    CMessageManager &manager = h.startManager();
    QSignalSpy popup(&manager, &CMessageManager::signalNeedAutoPopup);
    QVERIFY(h.load());
    QVERIFY(manager.hasNewMessage());
    QCOMPARE(popup.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(popup.count(), 1, kPopupTimeoutMs);

    h.setList({popping(3)});
    QVERIFY(h.load());
    QTest::qWait(kQuietWaitMs);
    QCOMPARE(popup.count(), 1);

    // The once-per-process rule holds across managers too.
    h.setList({popping(4)});
    CMessageManager &second = h.startManager();
    QSignalSpy secondPopup(&second, &CMessageManager::signalNeedAutoPopup);
    QVERIFY(h.load());
    QVERIFY(second.hasNewMessage());
    QTest::qWait(kQuietWaitMs);
    QCOMPARE(secondPopup.count(), 0);
}

QTEST_MAIN(tst_AutoPopup)
#include "tst_autopopup.moc"
