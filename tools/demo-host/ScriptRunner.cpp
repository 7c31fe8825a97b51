/*
 * Plays a user's visit to the message center without anyone at the screen and ends the application
 * with an exit code. Signals from the host only set flags and counters; a timer polls them
 * together with the widget tree and moves from step to step: load, window, rows, first picture,
 * chosen picture, close. The dialog runs modally, but its event loop still delivers the timer, so
 * the script goes on while it is open. The plug-in's widgets are found by object name. Every
 * ending, good or bad, passes through finish.
 */
#include "ScriptRunner.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QStackedWidget>

#include "DemoOptions.h"
#include "DemoWindow.h"
#include "EventPrinter.h"
#include "MessageCenterHost.h"

namespace {
constexpr int kPollMs = 100;
// The plug-in asks for its auto-popup 1.5 s after a load; give it a little longer.
constexpr int kAutoPopupWaitMs = 3000;
constexpr int kFailedLoadGraceMs = 1500;
constexpr int kPictureMinWaitMs = 400;
constexpr int kPictureMaxWaitMs = 6000;
constexpr int kUnreadAfterCloseWaitMs = 2000;
constexpr int kMsPerSecond = 1000;
constexpr int kPageFailed = 2;
constexpr int kPageEmpty = 3;
constexpr int kExitOk = 0;
constexpr int kExitNoMessages = 1;
constexpr int kExitTimeout = 3;
const char kDialogName[] = "CAdvPushDialog";
const char kRowName[] = "CMessageItem";
const char kTitleBarName[] = "m_pTitleBar";
const char kRowTitleName[] = "m_pLabelTitle";
const char kWindowTitleName[] = "label_title";
const char kPagesName[] = "msgBackWidget";
const char kPictureName[] = "m_pLabelImage";
const char kCurrentIdProperty[] = "current_id";
const char kShotMain[] = "main-window.png";
const char kShotOpened[] = "message-center-opened.png";
const char kShotChosen[] = "message-center.png";

// The step's integer value is the index here, so the names must stay in the order of the Step
// values.
QString stepName(int step)
{
    static const char *const names[] = {"waiting for the load", "waiting for the window", "waiting for the rows",
                                        "waiting for the first picture", "waiting for the chosen picture",
                                        "waiting for the window to close", "done"};
    return QLatin1String(names[step]);
}
}

ScriptRunner::ScriptRunner(DemoWindow *window, MessageCenterHost *host, const DemoOptions &options, QObject *parent)
    : QObject(parent)
    , m_pWindow(window)
    , m_pHost(host)
    , m_strScreenshotDir(options.screenshotDir)
    , m_nChooseRow(options.chooseRow)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ScriptRunner::poll);
    m_deadline.setSingleShot(true);
    // One deadline covers the whole run; entering a new step does not extend it.
    m_deadline.setInterval(options.timeoutSeconds * kMsPerSecond);
    connect(&m_deadline, &QTimer::timeout, this, &ScriptRunner::onDeadline);

    connect(host, &MessageCenterHost::loadFinished, this, [this] { m_bLoadFinished = true; });
    // The plug-in reports the unread state only after a load that succeeded.
    connect(host, &MessageCenterHost::unreadStateChanged, this, [this] {
        ++m_nUnreadSignals;
        // A report that arrives before any finished load says nothing about success and only adds
        // to the counter.
        if (m_bLoadFinished)
            m_bLoadSucceeded = true;
    });
    connect(host, &MessageCenterHost::messageCenterClosed, this, [this] { m_bWindowClosed = true; });
}

void ScriptRunner::start()
{
    // This can end the run before either timer has started; finish copes, since stopping an idle
    // timer does nothing.
    if (!m_strScreenshotDir.isEmpty() && !QDir().mkpath(m_strScreenshotDir)) {
        finish(kExitNoMessages, QStringLiteral("cannot create the screenshot folder %1").arg(m_strScreenshotDir));
        return;
    }
    enter(Step::WaitLoad);
    m_poll.start();
    m_deadline.start();
}

void ScriptRunner::enter(Step step)
{
    m_step = step;
    // The time limits inside the steps are measured from here, so each step begins with a fresh
    // clock.
    m_stepClock.restart();
    EventPrinter::print(QJsonObject{{QStringLiteral("type"), QStringLiteral("script")},
                                    {QStringLiteral("step"), stepName(int(step))}});
}

void ScriptRunner::poll()
{
    switch (m_step) {
    case Step::WaitLoad: pollLoad(); break;
    case Step::WaitWindow: pollWindow(); break;
    case Step::WaitRows: pollRows(); break;
    case Step::WaitFirstPicture: pollFirstPicture(); break;
    case Step::WaitChosenPicture: pollChosenPicture(); break;
    case Step::WaitClosed: pollClosed(); break;
    case Step::Done: break;
    }
}

void ScriptRunner::pollLoad()
{
    // Success is tested first, so a finished load counts as failed only when no unread report has
    // come and the grace period has passed.
    if (m_bLoadSucceeded) {
        screenshot(m_pWindow, QLatin1String(kShotMain));
        enter(Step::WaitWindow);
        return;
    }
    if (m_bLoadFinished && m_stepClock.elapsed() > kFailedLoadGraceMs && !m_pDialog) {
        // Show what a user would see after a failed load, then give up.
        m_bLoadFinished = false;
        QTimer::singleShot(0, m_pWindow, &DemoWindow::openMessageCenter);
        enter(Step::WaitWindow);
    }
}

void ScriptRunner::pollWindow()
{
    // Looked up anew at each poll, because the window may open by itself or through the posted
    // call below.
    m_pDialog = findDialog();
    if (m_pDialog) {
        if (const auto *title = m_pDialog->findChild<QLabel *>(QLatin1String(kWindowTitleName)))
            m_strWindowTitle = title->text();
        m_bRightToLeft = m_pDialog->layoutDirection() == Qt::RightToLeft;
        enter(Step::WaitRows);
        return;
    }
    if (m_stepClock.elapsed() > kAutoPopupWaitMs && !m_bWindowClosed) {
        // As a click on the button would. Posted, so that this timer is not blocked by the modal run.
        QTimer::singleShot(0, m_pWindow, &DemoWindow::openMessageCenter);
        // Allows another full wait before the next attempt: with no window in sight, the call is
        // posted about every three seconds until the deadline. Once a window has closed, no
        // further attempt is made.
        m_stepClock.restart();
    }
}

void ScriptRunner::pollRows()
{
    if (!m_pDialog) {
        finish(kExitNoMessages, QStringLiteral("the message center closed unexpectedly"));
        return;
    }
    // One row is enough to go on; the final count is taken just before the window is closed.
    m_nRows = rowsTopDown().size();
    if (m_nRows > 0) {
        enter(Step::WaitFirstPicture);
        return;
    }
    const auto *pages = m_pDialog->findChild<QStackedWidget *>(QLatin1String(kPagesName));
    const int page = pages ? pages->currentIndex() : -1;
    // Only these two pages end the run early. On another page, or when the page stack is not found
    // (-1), the step keeps waiting for rows.
    if (page == kPageFailed || page == kPageEmpty) {
        screenshot(m_pDialog, QLatin1String(kShotChosen));
        closeWindow();
        finish(kExitNoMessages, page == kPageFailed ? QStringLiteral("the message center shows its load failure page")
                                                    : QStringLiteral("the message center shows no messages"));
    }
}

void ScriptRunner::pollFirstPicture()
{
    // Without a dialog the step stays where it is, and the deadline ends the run.
    if (!m_pDialog || !pictureSettled())
        return;
    // Taken before the click, so that it shows the window as it opened.
    screenshot(m_pDialog, QLatin1String(kShotOpened));
    chooseRow();
    // Restarts the clock after the click. Otherwise the minimum wait would already be over, and
    // the picture of the previous row could pass as settled.
    enter(Step::WaitChosenPicture);
}

void ScriptRunner::pollChosenPicture()
{
    if (!m_pDialog || !pictureSettled())
        return;
    screenshot(m_pDialog, QLatin1String(kShotChosen));
    // Rows past the first screenful are built a slice at a time: the count is the close's.
    m_nRows = int(rowsTopDown().size());
    // Recorded before closing, since the report that follows may arrive during the close itself.
    // With 2 reports here, a third one lets pollClosed finish.
    m_nUnreadSignalsAtClose = m_nUnreadSignals;
    closeWindow();
    enter(Step::WaitClosed);
}

void ScriptRunner::pollClosed()
{
    if (!m_bWindowClosed)
        return;
    // After its window closed the plug-in reports the unread state once more.
    if (m_nUnreadSignals == m_nUnreadSignalsAtClose && m_stepClock.elapsed() < kUnreadAfterCloseWaitMs)
        return;
    finish(m_bLoadSucceeded && m_nRows > 0 ? kExitOk : kExitNoMessages, QString());
}

// Tells whether the picture is ready to be captured. After 200 ms the answer is no whatever the
// label shows, which gives a click time to take effect; after 7 s it is yes even if the animation
// still runs, so a stalled download cannot hold up the script. Callers must have checked
// m_pDialog.
bool ScriptRunner::pictureSettled() const
{
    const qint64 waited = m_stepClock.elapsed();
    if (waited < kPictureMinWaitMs)
        return false;
    if (waited > kPictureMaxWaitMs)
        return true;
    const auto *picture = m_pDialog->findChild<QLabel *>(QLatin1String(kPictureName));
    if (!picture)
        return true;
    // A label without this property converts to 0, not -1, and goes on to the animation test.
    if (picture->property(kCurrentIdProperty).toInt() == -1)
        return true;
    // While a picture downloads, the label runs a loading animation of its own.
    const QMovie *movie = picture->movie();
    // The parent test separates the label's own loading animation from a movie owned by another
    // object, which may run on without counting as a download.
    return !(movie && movie->parent() == picture && movie->state() == QMovie::Running);
}

QWidget *ScriptRunner::findDialog() const
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    // A hidden dialog of the same name is passed over, so only one on screen is driven.
    for (QWidget *widget : tops)
        if (widget->objectName() == QLatin1String(kDialogName) && widget->isVisible())
            return widget;
    return nullptr;
}

// findChildren follows the object tree, which need not match the order on screen. Positions are
// mapped to the dialog, because a y value relative to a row's own parent could not be compared
// between different parents. m_pDialog must not be null.
QList<QAbstractButton *> ScriptRunner::rowsTopDown() const
{
    QList<QAbstractButton *> rows = m_pDialog->findChildren<QAbstractButton *>(QLatin1String(kRowName));
    std::sort(rows.begin(), rows.end(), [this](const QAbstractButton *a, const QAbstractButton *b) {
        return a->mapTo(m_pDialog, QPoint()).y() < b->mapTo(m_pDialog, QPoint()).y();
    });
    return rows;
}

void ScriptRunner::chooseRow()
{
    const QList<QAbstractButton *> rows = rowsTopDown();
    if (rows.isEmpty())
        return;
    // A choice past the end falls back to the last row: index 5 with 3 rows gives 2.
    QAbstractButton *row = rows.at(qMin(m_nChooseRow, rows.size() - 1));
    // Read as a property, so the title widget's class need not be known here.
    if (const QObject *title = row->findChild<QObject *>(QLatin1String(kRowTitleName)))
        m_strChosenTitle = title->property("text").toString();
    EventPrinter::print(QJsonObject{{QStringLiteral("type"), QStringLiteral("script")},
                                    {QStringLiteral("chose"), m_strChosenTitle}});
    row->click();
}

void ScriptRunner::closeWindow()
{
    if (!m_pDialog)
        return;
    // The title bar's own close button (hidden in this window) closes it the way the
    // plug-in reports as "mc_close"; a plain close is the fallback.
    if (QWidget *titleBar = m_pDialog->findChild<QWidget *>(QLatin1String(kTitleBarName))) {
        // Direct children only, as buttons nested deeper in the title bar could otherwise come
        // first.
        const QList<QPushButton *> buttons = titleBar->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
        if (!buttons.isEmpty()) {
            buttons.first()->click();
            return;
        }
    }
    m_pDialog->close();
}

bool ScriptRunner::screenshot(QWidget *widget, const QString &name)
{
    // Without a screenshot folder the script runs the same steps and takes no pictures.
    if (m_strScreenshotDir.isEmpty() || !widget)
        return false;
    const QString path = QDir(m_strScreenshotDir).absoluteFilePath(name);
    if (!widget->grab().save(path))
        return false;
    // Only files that were saved are listed, so the result line names no missing picture. Callers
    // ignore a failed save, and the run goes on.
    m_listScreenshots.append(path);
    EventPrinter::print(QJsonObject{{QStringLiteral("type"), QStringLiteral("screenshot")},
                                    {QStringLiteral("path"), path}});
    return true;
}

void ScriptRunner::finish(int exitCode, const QString &reason)
{
    // Done and the stopped timers keep a later poll or the deadline from producing a second
    // result.
    m_step = Step::Done;
    m_poll.stop();
    m_deadline.stop();
    QJsonObject result{{QStringLiteral("type"), QStringLiteral("result")},
                       {QStringLiteral("ok"), exitCode == kExitOk},
                       {QStringLiteral("load_succeeded"), m_bLoadSucceeded},
                       {QStringLiteral("rows"), m_nRows},
                       {QStringLiteral("chosen"), m_strChosenTitle},
                       {QStringLiteral("window_title"), m_strWindowTitle},
                       {QStringLiteral("right_to_left"), m_bRightToLeft},
                       {QStringLiteral("screenshots"), QJsonArray::fromStringList(m_listScreenshots)}};
    if (!reason.isEmpty())
        result.insert(QStringLiteral("reason"), reason);
    EventPrinter::print(result);
    // Leave the modal loop first, if one still runs, then the application.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    // Posted rather than called, so that the modal loop can unwind first, and because an exit
    // requested before the event loop runs would have no effect.
    QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
}

void ScriptRunner::onDeadline()
{
    // The text is built before finish sets the step to Done, so it names the step that was still
    // waiting.
    finish(kExitTimeout, QStringLiteral("timed out while %1").arg(stepName(int(m_step))));
}
