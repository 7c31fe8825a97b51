/*
 * Runs the message window through CMessageManager::ShowUI, which keeps control until the window
 * has closed, and checks what the run leaves behind: read ids and close time in the state file,
 * analytics rows, the unread signal and the texts shown. The tests start a UiTestHost, load
 * messages, build a WindowDriver and only then call ShowUI, because nothing after that call runs
 * while the window is open. The driver's timer fires inside the modal event loop and hands the
 * window to a step, whose captured variables carry observations out. Stored state is read after
 * waitForStateWrites, so that the file is complete by then.
 */
#include <algorithm>
#include <functional>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QTimer>
#include <QWindow>

#include "UiTestHost.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager_p.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMessageItem.h"
#include "ui/CStyleWidgetTitle.h"

using uitest::TestMessage;
using uitest::UiTestHost;
using Page = RQUI::RQCAdvPushDialogUI::Page;

namespace {

// Also the pause between two calls of a step: a step that returns false gets its next look at the
// window one tick later.
constexpr int kDriverTickMs = 20;
constexpr int kDriverTimeoutMs = 15000;

/**
 * Acts inside the modal run of ShowUI: waits for the window, hands it to the test's step
 * until the step reports that it is done, then closes the window. A window that does not
 * get there in time is closed as well, so that a failing test cannot hang.
 */
class WindowDriver : public QObject
{
public:
    using Step = std::function<bool(CAdvPushDialog *)>;

    // Must run before ShowUI, since the timer can only fire once the modal loop turns. The clock
    // starts here as well, so time spent between construction and ShowUI counts towards the
    // timeout.
    explicit WindowDriver(Step step)
        : m_step(std::move(step))
    {
        // Connecting to a member function by pointer needs no moc, which is why this class does
        // without Q_OBJECT.
        connect(&m_timer, &QTimer::timeout, this, &WindowDriver::tick);
        m_timer.start(kDriverTickMs);
        m_elapsed.start();
    }

    // Becomes null when the window is destroyed, so a test can look at the window right after
    // ShowUI and later wait for its deletion.
    QPointer<CAdvPushDialog> seen;
    // Set only when the step returned true. It stays false after a timeout, when no window
    // appeared, and when the step closed the window itself and returned false.
    bool done = false;
    bool timedOut = false;

private:
    // One look at the window. The step comes before the timeout check, so a step that succeeds on
    // a late tick still counts as done.
    void tick()
    {
        // Looked up anew on each tick, because the window may not be open yet or may have been
        // closed since the last one.
        CAdvPushDialog *dialog = openDialog();
        if (dialog) {
            seen = dialog;
            if (m_step(dialog)) {
                done = true;
                // The timer stops before the window closes, so the step cannot run a second time
                // if closing processes events.
                m_timer.stop();
                dialog->close();
                return;
            }
        }
        // Reached without a window, too: a ShowUI that never opens one still ends the waiting
        // here, with timedOut set and nothing to close.
        if (m_elapsed.elapsed() > kDriverTimeoutMs) {
            timedOut = true;
            m_timer.stop();
            if (dialog)
                dialog->close();
        }
    }

    // Returns the first visible message window or null. Hidden ones are passed over, so a dialog
    // that a test has merely constructed is not taken for the one ShowUI opened.
    static CAdvPushDialog *openDialog()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            auto *dialog = qobject_cast<CAdvPushDialog *>(window);
            if (dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    Step m_step;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
};

// Derives each field from the id, so that messages differ and can be recognised: id 2 gives push
// 20, title "m2" and effective 1700000002. A larger id is therefore a newer message, and the tests
// count on the newest being chosen on opening.
TestMessage message(int id)
{
    TestMessage m;
    m.id = id;
    m.push = id * 10;
    m.title = QStringLiteral("m%1").arg(id);
    m.content = QStringLiteral("Text %1").arg(id);
    m.effective = 1700000000u + uint(id);
    m.openUrl = QStringLiteral("https://shop.example/%1").arg(id);
    return m;
}

// The chosen value is a button id, which is the row's index and not the message's id: with
// messages 1 and 2 loaded, message 2 is row 1. While no row is checked, checkedId() is -1 and
// matches none.
bool listShownAndChosen(CAdvPushDialog *dialog, int chosen)
{
    return dialog->ui().msgBackWidget->currentIndex() == int(Page::PageList)
        && dialog->buttonGroup().checkedId() == chosen;
}

QString stateFile(const UiTestHost &host)
{
    return host.host.workDir() + QStringLiteral("/MessageCenter/data/version.ini");
}

// Sorted, so that comparisons do not depend on the order in which the ids were written.
QList<int> storedReadIds(const UiTestHost &host)
{
    QSettings settings(stateFile(host), QSettings::IniFormat);
    settings.beginGroup(StateFile::kGroupMsg);
    QList<int> ids = StateFile::ReadIntList(settings, StateFile::kKeyId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Invalid while no window has been closed yet, which lets a test tell "never stored" from a stored
// time.
QVariant storedCloseTime(const UiTestHost &host)
{
    QSettings settings(stateFile(host), QSettings::IniFormat);
    return settings.value(QStringLiteral("lastOpen/date"));
}

// Compared as a whole list, so the order of the three parts counts as well as their text.
const QList<QString> kOpenRow = {QStringLiteral("ea=mc_list"), QStringLiteral("event_action=mc_open"),
                                 QStringLiteral("module=mc_popup")};

} // namespace

// The tests share no members: each builds its own UiTestHost, so read ids, close times and request
// counts start afresh for each data row.
class tst_ShowUI : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeSequence_data();
    void closeSequence();
    void choosingMarksEveryRecordOfTheId();
    void everyWayOfClosing_data();
    void everyWayOfClosing();
    void failedLoadStillStoresCloseTime();
    void secondWindowReloads();
    void openWindowOfParentBlocks_data();
    void openWindowOfParentBlocks();
    void minimisedMainWindowIsRestored();
    void windowTexts_data();
    void windowTexts();
    void languageTextsShownAsLabelsShowThem_data();
    void languageTextsShownAsLabelsShowThem();
};

// The opening choice alone reads message 2, which leaves message 1 unread. Read ids are listed in
// ascending order, as storedReadIds returns them.
void tst_ShowUI::closeSequence_data()
{
    QTest::addColumn<bool>("chooseBoth");
    QTest::addColumn<bool>("allRead");
    QTest::addColumn<QList<int>>("readIds");
    QTest::newRow("one of two chosen") << false << false << QList<int>{2};
    QTest::newRow("both chosen") << true << true << QList<int>{1, 2};
}

void tst_ShowUI::closeSequence()
{
    QFETCH(bool, chooseBoth);
    QFETCH(bool, allRead);
    QFETCH(QList<int>, readIds);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(1), message(2)}));
    // Drops what loading reported, so that the first row found after the run belongs to the
    // opening of the window.
    host.clearAnalytics();
    QVERIFY(!storedCloseTime(host).isValid());

    QWidget parent;
    WindowDriver driver([chooseBoth](CAdvPushDialog *dialog) {
        const int checked = dialog->buttonGroup().checkedId();
        // Wait for the newest message to be chosen on opening, then choose the other one too.
        if (!listShownAndChosen(dialog, 1) && checked != 0)
            return false;
        // With both wanted, the tick that finds row 1 chosen clicks row 0 and asks for another.
        // The next tick sees 0 checked, passes the test above, skips this branch and ends the
        // step. With one wanted, the step ends as soon as row 1 is chosen.
        if (chooseBoth && checked == 1) {
            QTest::mouseClick(dialog->buttonGroup().button(0), Qt::LeftButton);
            return false;
        }
        return true;
    });
    // Connected after loading, so that only signals sent during the window's run are counted.
    QSignalSpy unread(&host.manager, &CMessageManager::signalIsHasUnreadMessage);
    // Taken directly around the modal run. Both are whole seconds, as the stored time is, so the
    // bounds below have to be inclusive.
    const uint before = uint(QDateTime::currentSecsSinceEpoch());
    host.manager.ShowUI(QPoint(40, 50), &parent);
    const uint after = uint(QDateTime::currentSecsSinceEpoch());
    CMessageManagerTestAccess::waitForStateWrites(host.manager);

    QVERIFY(driver.done);
    QVERIFY(CMessageManagerTestAccess::windowOpened(host.manager));
    // The window has closed but still exists here, because its deletion waits for the event loop.
    // Its parent, position and name must be read before the loop turns again.
    QVERIFY(driver.seen);
    QCOMPARE(driver.seen->parentWidget(), &parent);
    QCOMPARE(driver.seen->hostPos(), QPoint(40, 50));
    QCOMPARE(driver.seen->objectName(), QStringLiteral("CAdvPushDialog"));
    // Destroyed through the event loop after the modal run.
    QTRY_VERIFY(!driver.seen);

    // One signal for the whole run. Its argument is true once all messages are read, so it is
    // false while message 1 is still unread.
    QCOMPARE(unread.count(), 1);
    QCOMPARE(unread.at(0).at(0).toBool(), allRead);
    const uint closed = storedCloseTime(host).toUInt();
    QVERIFY(closed >= before && closed <= after);
    QCOMPARE(storedReadIds(host), readIds);
    QCOMPARE(host.analytics().first().row, kOpenRow);
    // The automatic choice on opening is reported as a click too: one without the extra choice,
    // two with it.
    QCOMPARE(host.analyticsActions().count(QStringLiteral("list_click")), chooseBoth ? 2 : 1);
}

// A reply may carry one message under two push ids, as two rows. Choosing either marks the
// message read: both records, so that nothing of it counts as unread afterwards.
void tst_ShowUI::choosingMarksEveryRecordOfTheId()
{
    UiTestHost host;
    QVERIFY(host.start());
    // The same message under another push id: 12 instead of 10, with title, text and time
    // unchanged.
    TestMessage again = message(1);
    again.push = 12;
    QVERIFY(host.load({message(1), again, message(2)}));
    // Loading keeps both records of message 1 and puts message 2 last. Rows 0 and 1 are thus the
    // same message, and row 2 is the newest.
    QCOMPARE(host.manager.messages().size(), size_t(3));
    QCOMPARE(host.manager.messages().back().id, 2);

    QList<bool> marksShown;
    WindowDriver driver([&marksShown](CAdvPushDialog *dialog) {
        // The newest message is chosen on opening; then one of the two rows of message 1.
        if (listShownAndChosen(dialog, 2)) {
            QTest::mouseClick(dialog->buttonGroup().button(0), Qt::LeftButton);
            return false;
        }
        if (!listShownAndChosen(dialog, 0))
            return false;
        // Read while the window is still open, to show that the marks go at once and not only on
        // closing. isVisibleTo asks about the mark itself, whether or not the row is scrolled into
        // view.
        for (int row = 0; row < 3; ++row) {
            const auto *item = qobject_cast<CMessageItem *>(dialog->buttonGroup().button(row));
            marksShown.append(item && item->markLabel()->isVisibleTo(item));
        }
        return true;
    });
    QSignalSpy unread(&host.manager, &CMessageManager::signalIsHasUnreadMessage);
    host.manager.ShowUI(QPoint(), nullptr);
    CMessageManagerTestAccess::waitForStateWrites(host.manager);
    QVERIFY(driver.done);

    for (const STMessageInfo &record : host.manager.messages())
        QVERIFY2(record.is_read, qPrintable(QStringLiteral("%1 under push %2").arg(record.id).arg(record.push_message_id)));
    // Three entries also show that the marks were gathered in one tick, the one that ended the
    // step.
    QCOMPARE(marksShown, (QList<bool>{false, false, false}));
    QCOMPARE(unread.count(), 1);
    QCOMPARE(unread.at(0).at(0).toBool(), true);
    // Message 1 has two records but its id is stored once.
    QCOMPARE(storedReadIds(host), (QList<int>{1, 2}));
}

// The value, not the row's name, picks the branch in the test. "hide" has no branch of its own and
// falls to the last one.
void tst_ShowUI::everyWayOfClosing_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("window manager") << "window manager";
    QTest::newRow("escape, then the window manager") << "escape";
    QTest::newRow("bottom close button") << "bottom";
    QTest::newRow("title-bar close button") << "title bar";
    QTest::newRow("done") << "done";
    QTest::newRow("reject") << "reject";
    QTest::newRow("hidden") << "hide";
    QTest::newRow("the platform's close shortcut") << "shortcut";
}

// Whichever way the window goes, the outcome must be the same: one close report, a stored close
// time, the read ids and one signal. The step never returns true, so the driver cannot close the
// window in place of the way under test.
void tst_ShowUI::everyWayOfClosing()
{
    QFETCH(QString, way);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(1), message(2)}));
    host.clearAnalytics();
    // Makes the step act once. Later ticks only wait, and a way that fails to close the window
    // shows up as a timeout.
    bool closing = false;
    WindowDriver driver([&](CAdvPushDialog *dialog) {
        if (closing || !listShownAndChosen(dialog, 1))
            return false;
        closing = true;
        if (way == QLatin1String("escape")) {
            // If Escape closes the window, the step is finished. If the window stays open, the
            // branch below closes it through its native window.
            QTest::keyClick(dialog, Qt::Key_Escape);
            if (!dialog->isVisible())
                return false;
        }
        if (way == QLatin1String("window manager") || way == QLatin1String("escape")) {
            // What the platform does when the user closes the window from its decoration.
            dialog->windowHandle()->close();
        } else if (way == QLatin1String("bottom")) {
            // The bottom bar has to be shown first, so that its button can take the click. The
            // title bar's close button is brought up the same way below.
            dialog->setShowBottomWidget(true);
            QTest::mouseClick(dialog->ui().bottom_close, Qt::LeftButton);
        } else if (way == QLatin1String("title bar")) {
            dialog->ui().m_pTitleBar->ShowCloseButton();
            QTest::mouseClick(dialog->ui().m_pTitleBar->closeButton(), Qt::LeftButton);
        } else if (way == QLatin1String("shortcut")) {
            // Cmd+W, or Ctrl+W, as the window system delivers it.
            const int keys = QKeySequence(QKeySequence::Close)[0];
            // The shortcut is one number with key and modifiers combined, and the mask splits it.
            // For Ctrl+W, 0x04000057 gives key 0x57 and modifier 0x04000000.
            QTest::keyClick(dialog->windowHandle(), Qt::Key(keys & ~int(Qt::KeyboardModifierMask)),
                            Qt::KeyboardModifiers(keys & int(Qt::KeyboardModifierMask)));
        } else if (way == QLatin1String("done")) {
            // Called through QDialog, where done() is public. It is virtual, so an override in the
            // window still runs.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        } else if (way == QLatin1String("reject")) {
            dialog->reject();
        } else {
            dialog->hide();
        }
        return false;
    });
    QSignalSpy unread(&host.manager, &CMessageManager::signalIsHasUnreadMessage);
    host.manager.ShowUI(QPoint(), nullptr);
    CMessageManagerTestAccess::waitForStateWrites(host.manager);

    QVERIFY(closing);
    // Shows that the way under test closed the window, since the driver closes it here only on
    // timing out.
    QVERIFY(!driver.timedOut);
    // The full list in order: the middle entry is the automatic choice on opening, and mc_close
    // appears once even where one way of closing leads into another.
    QCOMPARE(host.analyticsActions(), (QStringList{"mc_open", "list_click", "mc_close"}));
    QCOMPARE(host.analytics().last().row, (QList<QString>{"ea=mc_list", "event_action=mc_close", "module=mc_popup"}));
    QVERIFY(storedCloseTime(host).isValid());
    QCOMPARE(storedReadIds(host), QList<int>{2});
    QCOMPARE(unread.count(), 1);
    QCOMPARE(unread.at(0).at(0).toBool(), false);
    // Nothing more arrives once the window is gone.
    QTRY_VERIFY(!driver.seen);
    QCOMPARE(host.analytics().size(), 3);
}

// Closing from the failure page must store the time and send the signal just as closing from the
// list does.
void tst_ShowUI::failedLoadStillStoresCloseTime()
{
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.loadFailing());
    WindowDriver driver([](CAdvPushDialog *dialog) {
        return dialog->ui().msgBackWidget->currentIndex() == int(Page::PageFailed);
    });
    QSignalSpy unread(&host.manager, &CMessageManager::signalIsHasUnreadMessage);
    host.manager.ShowUI(QPoint(), nullptr);
    CMessageManagerTestAccess::waitForStateWrites(host.manager);
    QVERIFY(driver.done);
    QVERIFY(storedCloseTime(host).isValid());
    QCOMPARE(unread.count(), 1);
    // With no message loaded there is nothing unread, so the argument is the same as after reading
    // everything.
    QCOMPARE(unread.at(0).at(0).toBool(), true);
}

// The first window shows what was loaded beforehand and the next one asks the server again, so the
// message requests go from 1 to 1 to 2.
void tst_ShowUI::secondWindowReloads()
{
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(1), message(2)}));
    QCOMPARE(host.server.requestCount(mctest::FakeHost::kMsgPath), 1);
    host.clearAnalytics();

    // This driver outlives its own run, but its timer stopped when the step succeeded, so it does
    // not touch the second window.
    WindowDriver first([](CAdvPushDialog *dialog) { return listShownAndChosen(dialog, 1); });
    host.manager.ShowUI(QPoint(), nullptr);
    QVERIFY(first.done);
    QCOMPARE(host.server.requestCount(mctest::FakeHost::kMsgPath), 1);

    WindowDriver second([&host](CAdvPushDialog *dialog) {
        // The list alone could be shown before the new reply is in, so the step also waits for the
        // load state before letting the window close.
        return host.manager.loadState() == 1 && listShownAndChosen(dialog, 1);
    });
    host.manager.ShowUI(QPoint(), nullptr);
    QVERIFY(second.done);
    QCOMPARE(host.server.requestCount(mctest::FakeHost::kMsgPath), 2);
    QCOMPARE(host.analyticsActions().count(QStringLiteral("mc_open")), 2);
}

// Whether a window blocks depends on its object name and not on its depth below the parent: the
// last row uses the same class under another name and does not block.
void tst_ShowUI::openWindowOfParentBlocks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("nested");
    QTest::addColumn<bool>("blocks");
    QTest::newRow("open window") << "CAdvPushDialog" << false << true;
    QTest::newRow("open window deeper down") << "CAdvPushDialog" << true << true;
    QTest::newRow("window of another name") << "other" << false << false;
}

void tst_ShowUI::openWindowOfParentBlocks()
{
    QFETCH(QString, name);
    QFETCH(bool, nested);
    QFETCH(bool, blocks);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(1)}));

    // Declared after the host, so it is destroyed first and takes the existing dialog with it
    // while the manager that dialog was given is still alive.
    QWidget parent;
    auto *middle = new QWidget(&parent);
    // With nested set, the dialog is a grandchild of the parent given to ShowUI, so a search among
    // direct children alone would miss it.
    auto *existing = new CAdvPushDialog(&host.manager, QPoint(), nested ? middle : &parent);
    existing->setObjectName(name);
    // The existing window chose its row already; only what ShowUI reports counts.
    host.clearAnalytics();
    {
        // The inner scope matters: when ShowUI is blocked, this driver never finishes and its
        // timer keeps running. Left alive, it would act on the window opened further down.
        WindowDriver driver([](CAdvPushDialog *) { return true; });
        QSignalSpy unread(&host.manager, &CMessageManager::signalIsHasUnreadMessage);
        host.manager.ShowUI(QPoint(), &parent);
        // A blocked ShowUI returns without a modal run, so the step is never called, no signal or
        // report is sent and the opened flag stays off.
        QCOMPARE(driver.done, !blocks);
        QCOMPARE(unread.count(), blocks ? 0 : 1);
        QCOMPARE(host.analytics().isEmpty(), blocks);
        QCOMPARE(CMessageManagerTestAccess::windowOpened(host.manager), !blocks);
    }

    // Without a parent nothing is searched: a window always opens.
    WindowDriver unparented([](CAdvPushDialog *) { return true; });
    host.manager.ShowUI(QPoint(), nullptr);
    QVERIFY(unparented.done);
}

void tst_ShowUI::minimisedMainWindowIsRestored()
{
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(1)}));
    QMainWindow mainWindow;
    mainWindow.showMinimized();
    QVERIFY(mainWindow.isMinimized());
    // Starts as true, so that the last check can only pass if the step ran and found the main
    // window restored.
    bool minimisedWhileOpen = true;
    WindowDriver driver([&](CAdvPushDialog *) {
        minimisedWhileOpen = mainWindow.isMinimized();
        return true;
    });
    // The main window is not handed over as a parent. ShowUI is expected to restore it all the
    // same, before the message window is up.
    host.manager.ShowUI(QPoint(), nullptr);
    QVERIFY(driver.done);
    QVERIFY(!minimisedWhileOpen);
}

// Each list holds title, loading, failure, empty and button text, in that order. A key that the
// language file lacks gives an empty text, not the English key.
void tst_ShowUI::windowTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("texts");
    const QStringList none{QString(), QString(), QString(), QString(), QString()};
    QTest::newRow("no language file") << "English" << QByteArray() << none;
    QTest::newRow("title only") << "English" << QByteArray("[language]\nMessage Center=Message Center\n")
                                << QStringList{"Message Center", QString(), QString(), QString(), QString()};
    // A space in a key may be written as %20 or left as it is. Both spellings must lead to the
    // same text.
    QTest::newRow("percent-escaped keys")
        << "English"
        << QByteArray("[language]\nMessage%20Center=Messages\nLoading=Wait\nLoad%20failure=Oops\n"
                      "No%20new%20message.%20Enjoy%20the%20program!=Nothing new\nClose=Done\n")
        << QStringList{"Messages", "Wait", "Oops", "Nothing new", "Done"};
    QTest::newRow("Japanese")
        << "Japanese"
        << QString::fromUtf8("[language]\nMessage Center=メッセージセンター\nLoading=読み込み中\n"
                             "Load failure=読み込みに失敗しました\nNo new message. Enjoy the program!=新しいメッセージはありません\n"
                             "Close=閉じる\n")
               .toUtf8()
        << QStringList{QString::fromUtf8("メッセージセンター"), QString::fromUtf8("読み込み中"),
                       QString::fromUtf8("読み込みに失敗しました"), QString::fromUtf8("新しいメッセージはありません"),
                       QString::fromUtf8("閉じる")};
    QTest::newRow("Arabic")
        << "Arabic" << QString::fromUtf8("[language]\nMessage Center=مركز الرسائل\nClose=إغلاق\n").toUtf8()
        << QStringList{QString::fromUtf8("مركز الرسائل"), QString(), QString(), QString(), QString::fromUtf8("إغلاق")};
    // QSettings reads an unquoted value with commas as a list, so the parts have to be joined
    // again. The texts must come back whole, with the space after the comma, and the quotes around
    // "Failed" are dropped.
    QTest::newRow("commas in the texts")
        << "English"
        << QByteArray("[language]\nMessage Center=Messages, news\nLoading=Loading, please wait\n"
                      "Load failure=\"Failed\", try again\nClose=,\n")
        << QStringList{"Messages, news", "Loading, please wait", "Failed, try again", QString(), ","};
    // Joined to the language folder, this name would reach MessageCenter/outside.ini. Empty texts
    // show that the file was not used.
    QTest::newRow("language naming a path") << "../outside" << QByteArray() << none;
}

void tst_ShowUI::windowTexts()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, texts);
    UiTestHost host;
    QVERIFY(host.start(language));
    // An empty value means that no file is written, so those rows test a missing file and not an
    // empty one.
    if (!file.isEmpty())
        QVERIFY(host.host.writeFile(QStringLiteral("MessageCenter/language/%1.ini").arg(language), file));
    // A language file outside the language folder, which a path-like language would reach.
    QVERIFY(host.host.writeFile(QStringLiteral("MessageCenter/outside.ini"),
                                "[language]\nMessage Center=Outside\nLoading=Outside\n"));
    QVERIFY(host.load({}));
    QStringList shown;
    WindowDriver driver([&shown](CAdvPushDialog *dialog) {
        const RQUI::RQCAdvPushDialogUI &ui = dialog->ui();
        // Same order as the expected lists. The labels can be read whichever page is showing, so
        // one empty load serves for all five.
        shown = QStringList{ui.m_pTitleBar->titleLabel()->text(), ui.m_pLabelLoading->text(), ui.m_pLabelFailure->text(),
                            ui.m_pLabelEmptyText->text(), ui.bottom_close->text()};
        return true;
    });
    host.manager.ShowUI(QPoint(), nullptr);
    QVERIFY(driver.done);
    QCOMPARE(shown, texts);
}

// The format depends on tags: an entity inside markup is drawn as rich text, while the same entity
// without a tag stays literal.
void tst_ShowUI::languageTextsShownAsLabelsShowThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("drawnAs");
    QTest::newRow("bold") << QStringLiteral("<b>Messages</b>") << int(Qt::RichText);
    QTest::newRow("entity in markup") << QStringLiteral("<i>Fish &amp; Chips</i>") << int(Qt::RichText);
    QTest::newRow("local picture") << QStringLiteral("<img src=\"%PICTURE%\">") << int(Qt::RichText);
    QTest::newRow("entity without markup") << QStringLiteral("Fish &amp; Chips") << int(Qt::PlainText);
}

// The language files are the host's own installation: a label shows their texts the way a
// label does by default, markup and entities included.
void tst_ShowUI::languageTextsShownAsLabelsShowThem()
{
    QFETCH(QString, text);
    QFETCH(int, drawnAs);
    QTemporaryDir dir;
    const QString picturePath = dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(uitest::writeFile(picturePath, uitest::pngBytes(QSize(30, 30), Qt::magenta)));
    // Done before the escaping below, so that the inserted address is escaped together with the
    // rest of the text.
    text.replace(QStringLiteral("%PICTURE%"), QUrl::fromLocalFile(picturePath).toString());
    // Quoted, so that the INI reader keeps the text's own quotes and commas as they are.
    QString escaped = text;
    // Backslashes come first. The other way round, the backslash just put before a quote would be
    // doubled and the quote would end the value early.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    QString file = QStringLiteral("[language]\n");
    // All five keys get the same text. Key and text go into one arg() call, so a percent sign in
    // the key is not taken for the place of the text.
    for (const char *key : {"Message%20Center", "Loading", "Load%20failure", "No%20new%20message.%20Enjoy%20the%20program!", "Close"})
        file += QStringLiteral("%1=\"%2\"\n").arg(QLatin1String(key), escaped);

    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.host.writeFile(QStringLiteral("MessageCenter/language/English.ini"), file.toUtf8()));
    QVERIFY(host.load({}));
    QStringList shown;
    QList<bool> asExpected;
    QList<bool> plain;
    WindowDriver driver([&](CAdvPushDialog *dialog) {
        const RQUI::RQCAdvPushDialogUI &ui = dialog->ui();
        // Only the labels are checked for how they draw. The bottom button is not a QLabel, so
        // just its text is compared.
        for (const QLabel *label : {ui.m_pTitleBar->titleLabel(), ui.m_pLabelLoading, ui.m_pLabelFailure, ui.m_pLabelEmptyText}) {
            shown.append(label->text());
            asExpected.append(uitest::drawsAs(label, Qt::TextFormat(drawnAs)));
            plain.append(uitest::showsPlainText(label));
        }
        shown.append(ui.bottom_close->text());
        return true;
    });
    host.manager.ShowUI(QPoint(), nullptr);
    QVERIFY(driver.done);
    QCOMPARE(shown, QStringList(QVector<QString>(5, text).toList()));
    QCOMPARE(asExpected, (QList<bool>{true, true, true, true}));
    const bool markup = drawnAs == int(Qt::RichText);
    // Rich text must not count as plain and plain text must, so the expected value is the opposite
    // of markup for all four labels.
    QCOMPARE(plain, (QList<bool>{!markup, !markup, !markup, !markup}));
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(tst_ShowUI)
#include "tst_showui.moc"
