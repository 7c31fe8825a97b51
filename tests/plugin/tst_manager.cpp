/*
 * Drives CMessageManager from outside against a faked host and a local HTTP server, checking its
 * starting state, its settings and the way a load begins. The settings tests call one setter or
 * getter and compare the returned value, the stored value and the captured log lines. The load
 * tests call LoadMessage(), let the event loop run, and then count the requests that reached the
 * server. Load state reads -1 before a load has begun, 0 while one runs and 1 once it has
 * finished. A load needs InitDir(), a language and a sign-in state first, and much of the code is
 * about what happens when one of these comes late.
 */
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QStandardPaths>
#include <QTest>

#include "FakeHost.h"
#include "LoadHarness.h"
#include "LogCapture.h"
#include "LoopbackServer.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::LogCapture;
using mctest::LoopbackServer;
using mctest::ScriptedReply;

// Qt Test runs the private slots in declaration order, and a slot ending in _data fills the rows
// for its namesake before that one runs. Each test builds its own manager, so no member state
// passes from one test to the next.
class tst_Manager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialState();
    void registerState_data();
    void registerState();
    void logSwitch_data();
    void logSwitch();
    void installTime_data();
    void installTime();
    void initOnce();
    void sendGaFuncIsReplaced();
    void loadDriverOrder();
    void secondLoadWhileLoadingDoesNothing();
    void notReadyStartsNothing_data();
    void notReadyStartsNothing();
    void loadBeforeInitDirIsRefused();
    void earlyLoadWaitsForInitDir();
    void eleventhWaitTakesGuest();

private:
    // Gives a string the form it has when streamed to qDebug(): in quotes, with special characters
    // escaped. The QDebug temporary is destroyed at the end of its statement, so out is complete
    // when it is read. trimmed() drops the space QDebug puts after each item.
    static QString quoted(const QString &text)
    {
        QString out;
        QDebug(&out) << text;
        return out.trimmed();
    }
};

void tst_Manager::initialState()
{
    FakeHost host;
    CMessageManager manager;
    QCOMPARE(manager.loadState(), -1);
    QCOMPARE(CMessageManagerTestAccess::registerState(manager), -1);
    // The starting value differs from the -1 that a finished load leaves in loadDriverOrder(), so
    // "not asked yet" can be told from an answer.
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), -255);
    QVERIFY(manager.messages().empty());
    QVERIFY(!manager.networkManager());
    QVERIFY(!CMessageManagerTestAccess::windowOpened(manager));
    QVERIFY(!CMessageManagerTestAccess::hasNewMessage(manager));
    QCOMPARE(manager.GetQObjectPtr(), static_cast<QObject *>(&manager));
}

void tst_Manager::registerState_data()
{
    QTest::addColumn<int>("state");
    // The value kept after the call. Only 1 is kept as 1; the other inputs tried here, 2 and -1
    // among them, end as 0. So -1 serves as "not told yet" and cannot be restored through
    // UpdateRegisterState(-1).
    QTest::addColumn<int>("stored");
    QTest::newRow("signed in") << 1 << 1;
    QTest::newRow("not signed in") << 0 << 0;
    QTest::newRow("two") << 2 << 0;
    QTest::newRow("minus one") << -1 << 0;
}

void tst_Manager::registerState()
{
    QFETCH(int, state);
    QFETCH(int, stored);
    FakeHost host;
    // Has to come before the manager is constructed, because the manager reads the debug switch in
    // its constructor.
    host.setShowDebugInfo(true);
    CMessageManager manager;
    LogCapture log;
    manager.UpdateRegisterState(state);
    QCOMPARE(CMessageManagerTestAccess::registerState(manager), stored);
    // The line shows the value passed in and then the value kept, so the row "two" expects "update
    // reg status: 2 0".
    QCOMPARE(log.texts(), QStringList{QStringLiteral("update reg status: %1 %2").arg(state).arg(stored)});
    QCOMPARE(log.lines().at(0).category, QStringLiteral("default"));
    QCOMPARE(log.lines().at(0).type, QtDebugMsg);
}

void tst_Manager::logSwitch_data()
{
    QTest::addColumn<QVariant>("property");
    QTest::addColumn<bool>("logged");
    // An invalid QVariant removes a dynamic property, so this row stands for a host that never set
    // the switch.
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    // The switch follows QVariant's conversion to bool, in which a string is false only when it is
    // empty, "0" or "false".
    QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
}

void tst_Manager::logSwitch()
{
    QFETCH(QVariant, property);
    QFETCH(bool, logged);
    FakeHost host;
    qApp->setProperty("messageCenter_showDebugInfo", property);
    CMessageManager manager;
    // The switch is read once, at construction.
    qApp->setProperty("messageCenter_showDebugInfo", !logged);
    LogCapture log;
    manager.UpdateLanguage(QStringLiteral("English"));
    QCOMPARE(manager.language(), QStringLiteral("English"));
    // Both %1 markers take the same argument, giving: msg current lang: "English" "English".
    const QString line = QStringLiteral("msg current lang: %1 %1").arg(quoted(QStringLiteral("English")));
    QCOMPARE(log.texts(), logged ? QStringList{line} : QStringList());
}

void tst_Manager::installTime_data()
{
    QTest::addColumn<QVariant>("property");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("line");
    QTest::newRow("set") << QVariant(QStringLiteral("2024-03-01 10:00:00")) << QStringLiteral("2024-03-01 10:00:00")
                         << QStringLiteral("2024-03-01 10:00:00")
                         << QStringLiteral("install time is: true \"2024-03-01 10:00:00\"");
    // Without the property the call returns an empty string, yet the time stored by the earlier
    // call stays. The return value and the stored value therefore have separate columns.
    QTest::newRow("absent keeps earlier") << QVariant() << QString() << QStringLiteral("2000-01-01 00:00:00")
                                          << QStringLiteral("install time is: false \"\"");
}

void tst_Manager::installTime()
{
    QFETCH(QVariant, property);
    QFETCH(QString, result);
    QFETCH(QString, stored);
    QFETCH(QString, line);
    FakeHost host;
    host.setShowDebugInfo(true);
    CMessageManager manager;
    host.setInstallTime(QStringLiteral("2000-01-01 00:00:00"));
    // This first call stores the 2000 time that the "absent" row expects to survive. It runs
    // before the log capture exists, so the capture holds just the line of the second call.
    QCOMPARE(manager.GetInstallDateTime(), QStringLiteral("2000-01-01 00:00:00"));
    qApp->setProperty("install_time", property);
    LogCapture log;
    QCOMPARE(manager.GetInstallDateTime(), result);
    QCOMPARE(CMessageManagerTestAccess::installTime(manager), stored);
    QCOMPARE(log.texts(), QStringList{line});
}

void tst_Manager::initOnce()
{
    FakeHost host;
    // The cache directory ends in the application name, so the name has to be set before InitDir()
    // builds the path.
    QCoreApplication::setApplicationName(QStringLiteral("tst_manager_app"));
    CMessageManager manager;
    manager.InitDir(host.workDir());
    QNetworkAccessManager *network = manager.networkManager();
    QVERIFY(network);
    QCOMPARE(network->parent(), &manager);
    auto *cache = qobject_cast<QNetworkDiskCache *>(network->cache());
    QVERIFY(cache);
    // 5242880 bytes is 5 * 1024 * 1024, that is 5 MiB.
    QCOMPARE(cache->maximumCacheSize(), qint64(5242880));
    QCOMPARE(cache->cacheDirectory(),
             QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1String("/mc/tst_manager_app/"));
    // Looking the type up by name succeeds only after it has been registered at run time, which
    // queued signals carrying a QList<int> depend on.
    QVERIFY(QMetaType::type("QList<int>") != QMetaType::UnknownType);
    // A second InitDir() must keep the same network access manager, or pointers handed out earlier
    // would dangle.
    manager.InitDir(host.workDir());
    QCOMPARE(manager.networkManager(), network);
}

void tst_Manager::sendGaFuncIsReplaced()
{
    FakeHost host;
    CMessageManager manager;
    QStringList calls;
    manager.SetSendGAFunc([&calls](const QString &url, QList<QList<QString>> &, int) { calls << QLatin1String("a ") + url; });
    manager.SetSendGAFunc([&calls](const QString &url, QList<QList<QString>> &, int) { calls << QLatin1String("b ") + url; });
    QList<QList<QString>> rows;
    manager.CallSendGAFunc(QStringLiteral("u"), rows, 1);
    QCOMPARE(calls, QStringList{QStringLiteral("b u")});
    // An empty function clears the callback. The call after it must do nothing, so the count stays
    // at 1.
    manager.SetSendGAFunc({});
    manager.CallSendGAFunc(QStringLiteral("u"), rows, 1);
    QCOMPARE(calls.size(), 1);
}

void tst_Manager::loadDriverOrder()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    CMessageManager &manager = h.startManager();
    manager.LoadMessage();
    // Checked before the event loop has run again: the state changes inside LoadMessage() itself,
    // not when a reply arrives.
    QCOMPARE(manager.loadState(), 0);
    QTRY_COMPARE(h.statusCount(), 1);
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(CMessageManagerTestAccess::bindMemberId(manager), -1);
    QCOMPARE(h.unreadSignals().size(), 1);
    QCOMPARE(h.unreadSignals().at(0), true);
    QStringList order;
    // Requests to the update path are left out, since only the order of the binding check and the
    // message request is fixed here.
    for (const auto &request : h.server().requests()) {
        if (request.path != FakeHost::kUpdatePath)
            order << QString::fromLatin1(request.path);
    }
    QCOMPARE(order, (QStringList{QLatin1String(FakeHost::kCheckBindPath), QLatin1String(FakeHost::kMsgPath)}));

    // A later load skips the binding check.
    manager.LoadMessage();
    // A finished load does not block a new one: the state goes from 1 back to 0.
    QCOMPARE(manager.loadState(), 0);
    QTRY_COMPARE(h.statusCount(), 2);
    QCOMPARE(h.server().requestCount(FakeHost::kCheckBindPath), 1);
    QCOMPARE(h.server().requestCount(FakeHost::kMsgPath), 2);
}

void tst_Manager::secondLoadWhileLoadingDoesNothing()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    ScriptedReply slow{200, {}, LoadHarness::envelope({})};
    // The delay holds the message request open for 300 ms, long enough for the third LoadMessage()
    // below to fall inside the running load.
    slow.delayMs = 300;
    h.server().setReply(FakeHost::kMsgPath, slow);
    CMessageManager &manager = h.startManager();
    manager.LoadMessage();
    // This call comes while the binding check is still under way, and the one after the wait comes
    // while the message reply is outstanding. Both phases have to ignore it.
    manager.LoadMessage();
    QTRY_COMPARE(h.server().requestCount(FakeHost::kMsgPath), 1);
    manager.LoadMessage();
    QTRY_COMPARE(h.statusCount(), 1);
    QCOMPARE(h.server().requestCount(FakeHost::kCheckBindPath), 1);
    QCOMPARE(h.server().requestCount(FakeHost::kMsgPath), 1);
}

void tst_Manager::notReadyStartsNothing_data()
{
    QTest::addColumn<bool>("language");
    QTest::addColumn<bool>("guestRecorded");
    // Each row withholds exactly one condition, so a load that started early would point to the
    // check that let it through.
    QTest::newRow("no language") << false << true;
    QTest::newRow("guest not recorded") << true << false;
}

void tst_Manager::notReadyStartsNothing()
{
    QFETCH(bool, language);
    QFETCH(bool, guestRecorded);
    LoopbackServer server;
    QVERIFY(server.start());
    FakeHost host;
    QVERIFY(host.writeUrlConfig(server.baseUrl()));
    if (guestRecorded)
        host.setGuest(QStringLiteral("g-1"));
    CMessageManager manager;
    manager.InitDir(host.workDir());
    if (language)
        manager.UpdateLanguage(QStringLiteral("English"));
    // State 0 means no member is signed in, which makes the recorded guest matter in the second
    // row.
    manager.UpdateRegisterState(0);
    manager.LoadMessage();
    QCOMPARE(manager.loadState(), -1);
    // Two retry periods pass without a request.
    QTest::qWait(2100);
    QCOMPARE(manager.loadState(), -1);
    QCOMPARE(server.requestCount(FakeHost::kCheckBindPath), 0);
    QCOMPARE(server.requestCount(FakeHost::kMsgPath), 0);
    // Once the host is ready, the pending retry starts the load by itself.
    if (!language)
        manager.UpdateLanguage(QStringLiteral("English"));
    if (!guestRecorded)
        host.setGuest(QStringLiteral("g-1"));
    // Nobody calls LoadMessage() again here. With retries about a second apart, 3000 ms leaves
    // room for the pending one to fire and its request to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(FakeHost::kCheckBindPath), 1, 3000);
}

// Ready, but without InitDir there is no network access manager and no URL: the load is refused.
void tst_Manager::loadBeforeInitDirIsRefused()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    CMessageManager manager;
    manager.UpdateLanguage(QStringLiteral("English"));
    manager.UpdateRegisterState(0);
    LogCapture log;
    manager.LoadMessage();
    QCOMPARE(manager.loadState(), -1);
    QCOMPARE(log.textsOf(QtWarningMsg),
             QStringList{QStringLiteral("message center: LoadMessage() called before InitDir(); nothing is loaded")});
    // Runs the event loop briefly so that a request sent by mistake would have time to reach the
    // server.
    QTest::qWait(50);
    QVERIFY(h.server().requests().isEmpty());

    // The refusal is not final: the same manager loads as soon as InitDir() has run and
    // LoadMessage() is called again.
    manager.InitDir(h.host().workDir());
    manager.LoadMessage();
    QCOMPARE(manager.loadState(), 0);
    QTRY_COMPARE(h.server().requestCount(FakeHost::kCheckBindPath), 1);
}

// A host that asks for the load first and initialises a moment later is waited for, like
// any host that is not ready yet: the retry a second later loads, without a warning.
void tst_Manager::earlyLoadWaitsForInitDir()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    CMessageManager manager;
    LogCapture log;
    // Language and sign-in state are missing too, so this call waits instead of being refused with
    // a warning. Below, InitDir() comes before both of them, so the manager is never ready in all
    // but InitDir().
    manager.LoadMessage();
    QCOMPARE(manager.loadState(), -1);
    QTest::qWait(200);
    manager.InitDir(h.host().workDir());
    manager.UpdateLanguage(QStringLiteral("English"));
    manager.UpdateRegisterState(0);
    QTRY_COMPARE_WITH_TIMEOUT(h.server().requestCount(FakeHost::kCheckBindPath), 1, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(manager.loadState(), 1, 5000);
    QCOMPARE(h.server().requestCount(FakeHost::kMsgPath), 1);
    QVERIFY2(log.textsOf(QtWarningMsg).isEmpty(), qPrintable(log.textsOf(QtWarningMsg).join(QLatin1Char('\n'))));
}

// Ten waits for a host that never gives its sign-in state, then it is taken to have no
// member signed in, and the next try loads as a guest.
void tst_Manager::eleventhWaitTakesGuest()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    CMessageManager manager;
    manager.InitDir(h.host().workDir());
    manager.UpdateLanguage(QStringLiteral("English"));
    // The counter does not belong to a manager, so waits from earlier tests could still be in it.
    // Without the reset the eleventh wait would come too soon.
    LoadWait::RetryCount() = 0;
    // Each call stands for one wait; the retries they schedule are a second away.
    for (int wait = 1; wait <= 10; ++wait) {
        manager.LoadMessage();
        QVERIFY2(CMessageManagerTestAccess::registerState(manager) == -1,
                 qPrintable(QStringLiteral("wait %1").arg(wait)));
    }
    // The eleventh wait changes the sign-in state from -1 to 0 but does not load yet. The call
    // after it finds the manager ready and moves the load state to 0.
    manager.LoadMessage();
    QCOMPARE(CMessageManagerTestAccess::registerState(manager), 0);
    QCOMPARE(manager.loadState(), -1);
    QCOMPARE(LoadWait::RetryCount(), 11);
    manager.LoadMessage();
    QCOMPARE(manager.loadState(), 0);
    QTRY_COMPARE(h.server().requestCount(FakeHost::kCheckBindPath), 1);
}

QTEST_MAIN(tst_Manager)
#include "tst_manager.moc"
