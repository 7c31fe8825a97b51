/*
 * Exercises the functions that switch a window's resizing and title-bar buttons, which take the
 * window as a plain number instead of a pointer. Tests build their own QWidget, pass its native id
 * through idOf(), and read the outcome back from the widget's size limits, flags and window state.
 * Some calls are made before the window is shown and are expected to take effect on showing; the
 * others need the window exposed first, which showAndWait() ensures.
 */
#include <QLocale>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "LogCapture.h"
#include "platform/MacHelper.h"

namespace {

using ButtonFunction = void (*)(unsigned long long, bool);

// winId() creates the native window if there is none yet, so a hidden widget gets a valid id here
// and can be addressed before its first show().
unsigned long long idOf(QWidget &widget)
{
    return static_cast<unsigned long long>(widget.winId());
}

// Returns false when the window is not exposed within Qt's default timeout, so callers wrap it in
// QVERIFY to stop the test there.
bool showAndWait(QWidget &widget)
{
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

// Both limits must equal the current size. The minimum alone would not do: a window shrunk to its
// minimum meets that half while it can still grow.
bool isLocked(const QWidget &widget)
{
    return widget.minimumSize() == widget.size() && widget.maximumSize() == widget.size();
}

} // namespace

// Lets the function pointer travel through QVariant in the data table of buttonHints(). The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(ButtonFunction)

class tst_WindowChrome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resizeOffAndOnWhileShown();
    void resizeOffWaitsForShow();
    void resizeOnCancelsWaitingLock();
    void resizeOffTwiceWritesNothing();
    void fixTitleBarSwitchesResizeOff();
    void buttonHints_data();
    void buttonHints();
    void helperAddsButtons();
    void simulatedButtons();
    void noCounterpartIsNoOp();
    void unknownWindowIsIgnored();
    void systemLanguage();
};

void tst_WindowChrome::resizeOffAndOnWhileShown()
{
    QWidget widget;
    // A minimum other than the default 0x0 makes restored limits distinguishable from limits that
    // were merely reset.
    widget.setMinimumSize(50, 40);
    widget.resize(300, 200);
    QVERIFY(showAndWait(widget));
    enableResize(idOf(widget), false);
    QVERIFY(isLocked(widget));
    // QWidget clamps resize() to its limits, so with both at 300x200 this request changes nothing.
    widget.resize(500, 400);
    QCOMPARE(widget.size(), QSize(300, 200));

    enableResize(idOf(widget), true);
    QCOMPARE(widget.minimumSize(), QSize(50, 40));
    // QWIDGETSIZE_MAX is QWidget's default maximum, meaning no upper limit; the widget never had
    // another one before the lock.
    QCOMPARE(widget.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    widget.resize(500, 400);
    QCOMPARE(widget.size(), QSize(500, 400));
}

void tst_WindowChrome::resizeOffWaitsForShow()
{
    QWidget widget;
    // The widget has not been shown, so its final size is not known yet. The lock has to wait, or
    // the resize below would be clamped.
    enableResize(idOf(widget), false);
    // The owner may still size a hidden window; the size it is shown with is kept.
    widget.resize(420, 260);
    QCOMPARE(widget.size(), QSize(420, 260));
    QVERIFY(showAndWait(widget));
    QVERIFY(isLocked(widget));
    QCOMPARE(widget.size(), QSize(420, 260));
}

void tst_WindowChrome::resizeOnCancelsWaitingLock()
{
    QWidget widget;
    enableResize(idOf(widget), false);
    // Has to drop the waiting request. If it survived, showing the window would lock it at 420x260
    // and the last check would fail.
    enableResize(idOf(widget), true);
    widget.resize(420, 260);
    QVERIFY(showAndWait(widget));
    QVERIFY(!isLocked(widget));
}

void tst_WindowChrome::resizeOffTwiceWritesNothing()
{
    QWidget widget;
    widget.setMinimumSize(10, 10);
    widget.resize(200, 100);
    QVERIFY(showAndWait(widget));
    enableResize(idOf(widget), false);
    // Moves both limits to 250x120 behind the function's back. If the next call recorded limits
    // again, switching resizing on would restore 250x120 instead of 10x10.
    widget.setFixedSize(250, 120);
    // Already off: the second call leaves the size alone, and on restores the first limits.
    enableResize(idOf(widget), false);
    QCOMPARE(widget.size(), QSize(250, 120));
    enableResize(idOf(widget), true);
    QCOMPARE(widget.minimumSize(), QSize(10, 10));
}

void tst_WindowChrome::fixTitleBarSwitchesResizeOff()
{
    QWidget widget;
    const QString title = QStringLiteral("Message Center");
    widget.setWindowTitle(title);
    const Qt::WindowFlags flags = widget.windowFlags();
    // Called while hidden, so the flags can be compared at once, but the lock is only checked
    // after showing, at the 320x240 set in between.
    fixTitleBar(idOf(widget), 13);
    QCOMPARE(widget.windowFlags(), flags);
    widget.resize(320, 240);
    QVERIFY(showAndWait(widget));
    QVERIFY(isLocked(widget));
    QCOMPARE(widget.windowTitle(), title);
}

void tst_WindowChrome::buttonHints_data()
{
    QTest::addColumn<ButtonFunction>("function");
    QTest::addColumn<int>("hint");
    // The explicit ButtonFunction() gives each cell exactly the column's type, which QTest checks
    // on insertion. The hint travels as int and is turned back into Qt::WindowType in the test.
    QTest::newRow("close") << ButtonFunction(&enableCloseBtn) << int(Qt::WindowCloseButtonHint);
    QTest::newRow("minimise") << ButtonFunction(&enableMiniaturizeButton) << int(Qt::WindowMinimizeButtonHint);
    QTest::newRow("zoom") << ButtonFunction(&enableZoomButton) << int(Qt::WindowMaximizeButtonHint);
    QTest::newRow("helper close") << ButtonFunction(&MacHelper::enableCloseBtn) << int(Qt::WindowCloseButtonHint);
    QTest::newRow("helper minimise") << ButtonFunction(&MacHelper::enableMiniaturizeButton)
                                     << int(Qt::WindowMinimizeButtonHint);
    QTest::newRow("helper zoom") << ButtonFunction(&MacHelper::enableZoomButton) << int(Qt::WindowMaximizeButtonHint);
}

void tst_WindowChrome::buttonHints()
{
    QFETCH(ButtonFunction, function);
    QFETCH(int, hint);
    const Qt::WindowType button = Qt::WindowType(hint);
    QWidget widget(nullptr, Qt::Window);
    QVERIFY(showAndWait(widget));
    const Qt::WindowFlags before = widget.windowFlags();
    // Guards the test itself: a button missing from the start would make the check after switching
    // it off pass for nothing.
    QVERIFY(before.testFlag(button));

    function(idOf(widget), false);
    QVERIFY(!widget.windowFlags().testFlag(button));
    QVERIFY(widget.windowFlags().testFlag(Qt::CustomizeWindowHint));
    // The widget and its QWindow each hold flags, so both are checked; a change made only in the
    // widget would not reach the native window.
    QVERIFY(!widget.windowHandle()->flags().testFlag(button));
    // The other buttons stay, and the window is not hidden to change its decoration.
    QCOMPARE(widget.windowFlags() | button | Qt::CustomizeWindowHint, before | Qt::CustomizeWindowHint);
    QVERIFY(widget.isVisible());

    function(idOf(widget), true);
    QVERIFY(widget.windowFlags().testFlag(button));
    QVERIFY(widget.windowHandle()->flags().testFlag(button));
    QVERIFY(widget.isVisible());
}

void tst_WindowChrome::helperAddsButtons()
{
    // With CustomizeWindowHint Qt uses the hints as given and adds no default buttons, so this
    // dialog starts with a title and nothing else.
    QWidget widget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    widget.resize(200, 150);
    QVERIFY(showAndWait(widget));
    QVERIFY(!widget.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

    // Unlike a plain lock, this call is also expected to add the close and minimise buttons while
    // keeping the title.
    MacHelper::enableResize(idOf(widget), false);
    const Qt::WindowFlags flags = widget.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(isLocked(widget));

    // Passing true lifts the lock but must not take the added minimise button away again.
    MacHelper::fixStyleMask(idOf(widget), true);
    QVERIFY(widget.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!isLocked(widget));
}

void tst_WindowChrome::simulatedButtons()
{
    QWidget widget(nullptr, Qt::Window);
    widget.resize(200, 150);
    QVERIFY(showAndWait(widget));
    // The simulated click toggles: the first maximises, the second returns to the normal state.
    MacHelper::simulateZoomButtonClick(idOf(widget));
    QVERIFY(widget.isMaximized());
    MacHelper::simulateZoomButtonClick(idOf(widget));
    QVERIFY(!widget.isMaximized());

    // Without its zoom button there is nothing to press.
    enableZoomButton(idOf(widget), false);
    MacHelper::simulateZoomButtonClick(idOf(widget));
    QVERIFY(!widget.isMaximized());

    MacHelper::simulateMiniaturizeButtonClick(idOf(widget));
    QVERIFY(widget.isMinimized());
}

void tst_WindowChrome::noCounterpartIsNoOp()
{
    QWidget widget;
    widget.resize(200, 150);
    QVERIFY(showAndWait(widget));
    // Taken after showing, since the window system may adjust the geometry while the window is
    // being mapped.
    const Qt::WindowFlags flags = widget.windowFlags();
    const QRect geometry = widget.geometry();
    MacHelper::hideTitlebar(idOf(widget));
    MacHelper::setSysButtonsTopPadding(idOf(widget), 13);
    QCOMPARE(widget.windowFlags(), flags);
    QCOMPARE(widget.geometry(), geometry);
    QVERIFY(!isLocked(widget));
}

void tst_WindowChrome::unknownWindowIsIgnored()
{
    QWidget widget(nullptr, Qt::Window);
    widget.resize(200, 150);
    QVERIFY(showAndWait(widget));
    const Qt::WindowFlags flags = widget.windowFlags();
    // QWindow::fromWinId() makes a new QWindow for an id it does not know, and that would show up
    // as a higher count at the end.
    const int windows = QGuiApplication::allWindows().size();

    const unsigned long long unknown = idOf(widget) + 1000;
    fixTitleBar(unknown, 13);
    enableCloseBtn(unknown, false);
    enableZoomButton(unknown, false);
    enableMiniaturizeButton(unknown, false);
    enableResize(unknown, false);
    MacHelper::enableResize(unknown, false);
    MacHelper::fixStyleMask(unknown, false);
    MacHelper::simulateMiniaturizeButtonClick(unknown);
    MacHelper::simulateZoomButtonClick(unknown);

    QCOMPARE(widget.windowFlags(), flags);
    QVERIFY(!isLocked(widget));
    QVERIFY(!widget.isMinimized());
    QCOMPARE(QGuiApplication::allWindows().size(), windows);
}

void tst_WindowChrome::systemLanguage()
{
    // Has to exist before the call below, so that the line logged during that call is captured.
    mctest::LogCapture log;
    const QString language = MacHelper::getSystemLanguage();
    const QLocale system = QLocale::system();
    QCOMPARE(language, system.uiLanguages().value(0));
    const QStringList lines = log.texts();
    // A different count ends the test here, before first() is called on a list that might be
    // empty.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("countryCode: ")), qPrintable(lines.first()));
    QVERIFY(lines.first().endsWith(QStringLiteral(", country: ") + QLocale::countryToString(system.country())));
}

// Supplies main() with a QApplication, which the widgets above need.
QTEST_MAIN(tst_WindowChrome)
#include "tst_windowchrome.moc"
