#include <memory>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include "UiTestHost.h"
#include "ui/CAdvPushDialog.h"

using uitest::UiTestHost;

// A window larger than the screen's usable area, as a host's style sheet may ask for,
// keeps its title bar on the screen: its top-left corner goes to the area's, on each
// axis it does not fit on; on an axis it fits on, it lies inside the area.
class tst_WindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void largerThanTheScreen_data();
    void largerThanTheScreen();
};

void tst_WindowPlacement::largerThanTheScreen_data()
{
    // The size is in multiples of the usable area; positions relative to its top-left.
    QTest::addColumn<QSizeF>("scale");
    QTest::addColumn<QPoint>("placedAt");
    QTest::addColumn<bool>("mainWindow");
    const QList<QPair<const char *, QSizeF>> sizes{
        {"larger both ways", QSizeF(2.5, 2.5)}, {"wider", QSizeF(1.6, 0.5)}, {"taller", QSizeF(0.5, 1.6)}};
    for (const auto &size : sizes) {
        QTest::addRow("%s, placed inside", size.first) << size.second << QPoint(100, 80) << false;
        QTest::addRow("%s, placed above the left", size.first) << size.second << QPoint(-60, -40) << false;
        QTest::addRow("%s, centred on a main window", size.first) << size.second << QPoint(40, 30) << true;
    }
}

void tst_WindowPlacement::largerThanTheScreen()
{
    QFETCH(QSizeF, scale);
    QFETCH(QPoint, placedAt);
    QFETCH(bool, mainWindow);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(int(area.width() * scale.width()), int(area.height() * scale.height()));
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({host.message(1)}));
    std::unique_ptr<QMainWindow> main;
    if (mainWindow) {
        main = std::make_unique<QMainWindow>();
        main->setGeometry(QRect(area.topLeft() + placedAt, QSize(400, 300)));
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    }
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    dialog.setProperty("dialogWidth", size.width());
    dialog.setProperty("dialogHeight", size.height());
    if (!main)
        dialog.move(area.topLeft() + placedAt);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), size);

    const QRect frame = dialog.frameGeometry();
    QVERIFY2(area.contains(frame.topLeft()), qPrintable(QStringLiteral("frame at %1,%2").arg(frame.x()).arg(frame.y())));
    if (frame.width() > area.width())
        QCOMPARE(frame.left(), area.left());
    else
        QVERIFY(frame.left() >= area.left() && frame.right() <= area.right());
    if (frame.height() > area.height())
        QCOMPARE(frame.top(), area.top());
    else
        QVERIFY(frame.top() >= area.top() && frame.bottom() <= area.bottom());
}

QTEST_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
