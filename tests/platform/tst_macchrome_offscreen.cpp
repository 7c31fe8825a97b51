#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include "platform/MacHelper.h"

// Under the offscreen platform a winId() is a counter, not a native view: every window-chrome
// function must do nothing with it rather than send messages to a bogus object.

class tst_MacChromeOffscreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFunctionLeavesTheWindowAlone();
};

void tst_MacChromeOffscreen::everyFunctionLeavesTheWindowAlone()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QWidget widget;
    widget.resize(240, 160);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const unsigned long long id = static_cast<unsigned long long>(widget.winId());
    const QRect geometry = widget.geometry();
    const Qt::WindowFlags flags = widget.windowFlags();

    fixTitleBar(id, 13);
    enableCloseBtn(id, false);
    enableZoomButton(id, false);
    enableMiniaturizeButton(id, false);
    enableResize(id, false);
    MacHelper::hideTitlebar(id);
    MacHelper::setSysButtonsTopPadding(id, 13);
    MacHelper::fixStyleMask(id, false);
    MacHelper::enableResize(id, false);
    MacHelper::enableCloseBtn(id, false);
    MacHelper::enableZoomButton(id, false);
    MacHelper::enableMiniaturizeButton(id, false);
    MacHelper::simulateMiniaturizeButtonClick(id);
    MacHelper::simulateZoomButtonClick(id);

    QCOMPARE(widget.geometry(), geometry);
    QCOMPARE(widget.windowFlags(), flags);
    QVERIFY(!widget.isMinimized());
    QVERIFY(!widget.isMaximized());
}

QTEST_MAIN(tst_MacChromeOffscreen)
#include "tst_macchrome_offscreen.moc"
