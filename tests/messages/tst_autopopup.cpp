#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "LoadHarness.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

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
    void decisionInOwnProcess_data();
    void decisionInOwnProcess();
    void decision_data();
    void decision();
};

namespace {

const QString kLastOpen = QStringLiteral("lastOpen");
const QString kId = QStringLiteral("id");
// Longer than the popup delay of 1500 ms.
constexpr int kQuietWaitMs = 2500;
constexpr int kPopupTimeoutMs = 5000;
constexpr int kPopupDelayMs = 1500;
// A timer fires late on a loaded machine, never early.
constexpr int kPopupLatenessMs = 700;
constexpr int kChildTimeoutMs = 30000;
// Set in the child that runs one decision() row.
const char kChildMode[] = "MC_AUTOPOPUP_CHILD";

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
    QVERIFY(CMessageManagerTestAccess::hasNewMessage(manager));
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
    QVERIFY(CMessageManagerTestAccess::hasNewMessage(second));
    QTest::qWait(kQuietWaitMs);
    QCOMPARE(secondPopup.count(), 0);
}

void tst_AutoPopup::decision_data()
{
    QTest::addColumn<bool>("closedEarlierDay");
    QTest::addColumn<bool>("seenBefore");
    QTest::addColumn<bool>("openWindow");
    QTest::addColumn<bool>("pops");
    QTest::newRow("closed on an earlier day and nothing new") << true << true << false << true;
    QTest::newRow("never closed and nothing new") << false << true << false << true;
    QTest::newRow("new message, window opened meanwhile") << false << false << true << false;
    QTest::newRow("closed on an earlier day, window opened meanwhile") << true << true << true << false;
}

// Each row schedules the process's one auto-popup, so each runs in a process of its own.
void tst_AutoPopup::decisionInOwnProcess_data()
{
    decision_data();
}

void tst_AutoPopup::decisionInOwnProcess()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildMode), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("decision:%1").arg(QLatin1String(QTest::currentDataTag()))});
    QVERIFY(child.waitForFinished(kChildTimeoutMs));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.right(3000).constData());
    QVERIFY2(output.contains("PASS   : tst_AutoPopup::decision("), output.right(3000).constData());
}

// The popup comes 1500 ms after the load, when an unread popping message is there and
// either the window was last closed on an earlier day (or never) or a message is new;
// opening the window within the delay keeps it silent.
void tst_AutoPopup::decision()
{
    if (qEnvironmentVariableIsEmpty(kChildMode))
        QSKIP("runs in a child process of its own, from decisionInOwnProcess()");
    QFETCH(bool, closedEarlierDay);
    QFETCH(bool, seenBefore);
    QFETCH(bool, openWindow);
    QFETCH(bool, pops);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({popping(1)});
    if (closedEarlierDay)
        h.writeState(kLastOpen, QStringLiteral("date"), LoadHarness::daysAgo(1));
    if (seenBefore)
        h.writeIds(kLastOpen, kId, {1});
    CMessageManager &manager = h.startManager();
    QSignalSpy popup(&manager, &CMessageManager::signalNeedAutoPopup);
    QElapsedTimer sinceLoad;
    QObject::connect(&manager, &CMessageManager::signalUpdateStatusChanged, &manager, [&sinceLoad] { sinceLoad.start(); });
    QVERIFY(h.load());
    QCOMPARE(CMessageManagerTestAccess::hasNewMessage(manager), !seenBefore);
    if (openWindow) {
        QTimer::singleShot(200, [] {
            if (QWidget *window = QApplication::activeModalWidget())
                window->close();
        });
        manager.ShowUI(QPoint(), nullptr);
    }
    if (!pops) {
        QTest::qWait(kQuietWaitMs);
        QCOMPARE(popup.count(), 0);
        return;
    }
    QVERIFY(popup.wait(kPopupTimeoutMs));
    const qint64 delay = sinceLoad.elapsed();
    QVERIFY2(delay >= kPopupDelayMs - 5 && delay < kPopupDelayMs + kPopupLatenessMs, qPrintable(QString::number(delay)));
    QCOMPARE(popup.count(), 1);
}

QTEST_MAIN(tst_AutoPopup)
#include "tst_autopopup.moc"
