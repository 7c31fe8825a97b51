/*
 * Tests the message window CAdvPushDialog with a real manager that loads its list from a loopback
 * server. A test builds its own UiTestHost, scripts the pictures it needs, loads a list, opens the
 * window and then looks at widgets, manager state, request counts and analytics. Pictures are
 * scripted before the window opens, because opening chooses a row and asks for its picture.
 * Selection, downloads and the building of long lists go on in the event loop, hence the many QTRY
 * checks; a plain check right after a click means that the result must be there at once. Rows are
 * addressed by their index in the manager's list, while message ids start at 1.
 */
#include <algorithm>
#include <memory>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QMap>
#include <QMainWindow>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "LogCapture.h"
#include "UiTestHost.h"
#include "config/BuildConfig.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMeTipBubble.h"
#include "ui/CMessageItem.h"
#include "ui/CStyleWidgetTitle.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

using uitest::LinkCatcher;
using uitest::TestMessage;
using uitest::UiTestHost;
using Page = RQUI::RQCAdvPushDialogUI::Page;

// Lets QMargins be a column of a data table.
Q_DECLARE_METATYPE(QMargins)

namespace {

// Long enough for a test to choose another row or load another list while the reply is still held
// back.
constexpr int kSlowReplyMs = 1500;
// Far above any plain-text layout, far below what a document of nested tables takes.
constexpr int kHoverHangGuardMs = 2000;
// Stands for a file address in the data table: the temporary directory exists only once the test
// itself runs.
constexpr char kPicturePlaceholder[] = "%PICTURE%";


// Adds to the host's plain message what this window shows or opens: the top flag, an icon address
// and a link. Which reply the icon address gets is up to the test.
TestMessage message(const UiTestHost &host, int id, bool top = false)
{
    TestMessage m = host.message(id);
    m.top = top;
    m.thumbnail = host.url("/icon/" + QByteArray::number(id) + ".png");
    m.openUrl = QStringLiteral("https://shop.example/m%1").arg(id);
    return m;
}

// Has to match the picture address made by UiTestHost::message(), since tests script replies and
// count requests by this path.
QByteArray imagePath(int id)
{
    return "/image/" + QByteArray::number(id);
}

// Returns null instead of checking, because QVERIFY can be used only in functions that return
// nothing; callers verify the pointer. The window keeps working on host.manager, so host has to
// outlive it, which holds when host is declared first.
std::unique_ptr<CAdvPushDialog> openDialog(UiTestHost &host)
{
    auto dialog = std::make_unique<CAdvPushDialog>(&host.manager, QPoint(5, 6), nullptr);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return nullptr;
    return dialog;
}

/// Rows from the top of the list down.
QList<CMessageItem *> visualRows(const CAdvPushDialog &dialog)
{
    QList<CMessageItem *> rows;
    QLayout *layout = dialog.ui().m_pListLayout;
    for (int i = 0; i < layout->count(); ++i) {
        // The stretch at the end has no widget, so the cast gives null and it is left out.
        if (auto *row = qobject_cast<CMessageItem *>(layout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

QStringList visualTitles(const CAdvPushDialog &dialog)
{
    QStringList titles;
    for (const CMessageItem *row : visualRows(dialog))
        titles.append(row->messageInfo().title);
    return titles;
}

// Here id is the button id, the message's index in the manager's list: message 1 is row 0. Null
// while that row has not been built.
CMessageItem *rowOf(const CAdvPushDialog &dialog, int id)
{
    return qobject_cast<CMessageItem *>(dialog.buttonGroup().button(id));
}

QRgb centrePixel(const QPixmap &pixmap)
{
    // 0 is fully transparent, so a missing picture cannot match one of the opaque colours the
    // tests use.
    if (pixmap.isNull())
        return 0;
    const QImage image = pixmap.toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

// Qt Test runs each slot as a test. Where a slot of the same name with _data exists, it fills the
// table first and the test runs once per line of it. No state is kept in this class, so the tests
// do not depend on their order.
class tst_AdvPushDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void widgetTree_data();
    void widgetTree();
    void pageForLoadState_data();
    void pageForLoadState();
    void rowOrderAndSelection_data();
    void rowOrderAndSelection();
    void choosingRowMarksReadReportsAndDownloadsOnce();
    void whiteSpaceContentHidesText();
    void failedPictureAndRetry();
    void pictureArrivingAfterAnotherRowIsDropped();
    void boundedPictures_data();
    void boundedPictures();
    void detailAnimatesByContent_data();
    void detailAnimatesByContent();
    void rowIconByAddress_data();
    void rowIconByAddress();
    void rightToLeftMirrors_data();
    void rightToLeftMirrors();
    void firstResizeAppliesSizes_data();
    void firstResizeAppliesSizes();
    void laterResizeKeepsSizes();
    void properties();
    void keyFilter_data();
    void keyFilter();
    void tipBubble();
    void elidedTitleGetsTip();
    void serverMarkupShownAsText_data();
    void serverMarkupShownAsText();
    void centresOnMainWindow();
    void keptOnScreen_data();
    void keptOnScreen();
    void longListBuiltInSlices_data();
    void longListBuiltInSlices();
    void shownListIsCapped_data();
    void shownListIsCapped();
    void rowsShownNearTheView_data();
    void rowsShownNearTheView();
    void arrowKeysWalkTheList_data();
    void arrowKeysWalkTheList();
    void reloadRebuildsRows();
    void longReloadReleasesOldRowsInSlices();
    void repliesForOldListAreDropped();
    void movieGoesWithTheWindow();
    void rowsUsableDuringReload();
    void markSurvivesReload();
    void titleBarClosesBeforeItSignals();
};

void tst_AdvPushDialog::widgetTree_data()
{
    // Host style sheets address the window by these names and classes. A size of -1 is not
    // checked; a spacing of -1 means the widget has no layout of its own.
    QTest::addColumn<QString>("member");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("spacing");
    // A QSize with negative sides is not valid, and the test takes that as leave unchecked.
    const QSize any(-1, -1);
    const QSize none(0, 0);
    const int most = QWIDGETSIZE_MAX;
    const QSize unbounded(most, most);
    const QMargins zero(0, 0, 0, 0);
    // Fills the four name columns and returns the line, so that each call below adds sizes,
    // margins and spacing to it.
    auto row = [](const char *member, const char *className, const char *name, const char *parent) -> QTestData & {
        return QTest::newRow(member) << QString::fromLatin1(member) << QByteArray(className) << QString::fromLatin1(name)
                                     << QString::fromLatin1(parent);
    };
    row("dialog", "CAdvPushDialog", "CAdvPushDialog", "") << any << unbounded << zero << 0;
    row("m_pTitleBar", "CStyleWidgetTitle", "m_pTitleBar", "CAdvPushDialog") << QSize(0, 35) << unbounded
                                                                              << QMargins(15, 0, 15, 0) << 6;
    row("label_title", "QLabel", "label_title", "m_pTitleBar") << none << unbounded << QMargins() << -1;
    // A spacing of -2 marks the stacked widget: it does have a layout, but one that Qt made and
    // that is not compared.
    row("msgBackWidget", "QStackedWidget", "msgBackWidget", "CAdvPushDialog") << none << unbounded << QMargins() << -2;
    row("page_adv", "QWidget", "page_adv", "msgBackWidget") << none << unbounded << zero << 0;
    row("scrollArea", "QScrollArea", "scrollArea", "page_adv") << QSize(283, 0) << unbounded << QMargins() << -1;
    // QScrollArea moves its content into its own viewport, hence a parent with Qt's internal name.
    row("scrollAreaWidgetContents", "QWidget", "scrollAreaWidgetContents", "qt_scrollarea_viewport")
        << none << unbounded << QMargins(0, 0, 2, 10) << 12;
    row("widgetADImage", "QWidget", "widgetADImage", "page_adv") << none << unbounded << QMargins(10, 10, 10, 10) << 0;
    row("widget_msg_content", "QWidget", "widget_msg_content", "widgetADImage")
        << none << unbounded << QMargins(10, 10, 10, 10) << 10;
    row("widget_msg_content_inner", "QWidget", "widget_msg_content_inner", "widget_msg_content")
        << none << unbounded << zero << 10;
    row("label_msg_text", "ElidedLabel", "label_msg_text", "widget_msg_content_inner") << any << any << QMargins() << -1;
    row("m_pLabelImage", "RQUI::ClickableLabel", "m_pLabelImage", "widget_msg_content_inner")
        << any << any << QMargins() << -1;
    row("page_gif", "QWidget", "page_gif", "msgBackWidget") << none << unbounded << zero << 10;
    row("m_pLabelGif", "QLabel", "m_pLabelGif", "page_gif") << QSize(128, 128) << QSize(128, 128) << QMargins() << -1;
    row("m_pLabelLoading", "QLabel", "m_pLabelLoading", "page_gif") << none << unbounded << QMargins() << -1;
    row("page_failed", "QWidget", "page_failed", "msgBackWidget") << none << unbounded << zero << 10;
    // Member and object name differ here: the picture on the failure page shares its object name
    // with the picture of the detail part, and the parent tells them apart.
    row("m_pLabelFailedImage", "QLabel", "m_pLabelImage", "page_failed") << QSize(288, 200) << QSize(288, 200)
                                                                          << QMargins() << -1;
    row("m_pLabelFailure", "QLabel", "m_pLabelFailure", "page_failed") << none << unbounded << QMargins() << -1;
    row("page_empty", "QWidget", "page_empty", "msgBackWidget") << none << unbounded << zero << 10;
    row("m_pLabelEmptyImage", "QLabel", "", "page_empty") << QSize(288, 200) << QSize(288, 200) << QMargins() << -1;
    // The text of the empty page carries the same object name as that of the failure page, so one
    // style rule by name reaches both.
    row("m_pLabelEmptyText", "QLabel", "m_pLabelFailure", "page_empty") << none << unbounded << QMargins() << -1;
    row("bottom_line", "QLabel", "bottom_line", "CAdvPushDialog") << QSize(0, 1) << QSize(most, 1) << QMargins() << -1;
    row("bottom_widget", "QWidget", "bottom_widget", "CAdvPushDialog") << QSize(0, 56) << unbounded << zero << 0;
    row("bottom_close", "QPushButton", "bottom_close", "bottom_widget") << QSize(90, 24) << unbounded << QMargins()
                                                                        << -1;
    row("row", "CMessageItem", "CMessageItem", "scrollAreaWidgetContents") << QSize(270, 0) << QSize(276, most)
                                                                           << QMargins(15, 0, 10, 0) << 0;
    row("row icon", "QLabel", "m_pLabelIcon", "CMessageItem") << QSize(40, 40) << QSize(40, 40) << QMargins() << -1;
    row("row title", "ElidedLabel", "m_pLabelTitle", "CMessageItem") << any << any << QMargins() << -1;
    row("row date", "QLabel", "m_pLabelDate", "CMessageItem") << none << unbounded << QMargins() << -1;
    row("row unread mark", "QLabel", "labelMark", "CMessageItem") << none << unbounded << QMargins() << -1;
    row("row top badge", "QLabel", "labelMessageTop", "CMessageItem") << QSize(16, 16) << QSize(16, 16) << QMargins()
                                                                      << -1;
}

// Looks up one widget per table line and compares class, name, parent, size limits and layout with
// it. The single message is a top one, so that a row with its badge exists.
void tst_AdvPushDialog::widgetTree()
{
    QFETCH(QString, member);
    QFETCH(QByteArray, className);
    QFETCH(QString, objectName);
    QFETCH(QString, parentName);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QFETCH(QMargins, margins);
    QFETCH(int, spacing);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1, true)}));
    // Not shown: the tree and the first rows are there after construction.
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    const RQUI::RQCAdvPushDialogUI &ui = dialog.ui();
    CMessageItem *row = rowOf(dialog, 0);
    QVERIFY(row);
    // The keys have to match the table's member column; a name missing here gives a null widget
    // and fails. Containers without a member of their own are found by object name.
    const QMap<QString, QWidget *> members{
        {"dialog", &dialog},
        {"m_pTitleBar", ui.m_pTitleBar},
        {"label_title", ui.m_pTitleBar->titleLabel()},
        {"msgBackWidget", ui.msgBackWidget},
        {"page_adv", ui.page_adv},
        {"scrollArea", ui.scrollArea},
        {"scrollAreaWidgetContents", ui.scrollAreaWidgetContents},
        {"widgetADImage", dialog.findChild<QWidget *>(QStringLiteral("widgetADImage"))},
        {"widget_msg_content", dialog.findChild<QWidget *>(QStringLiteral("widget_msg_content"))},
        {"widget_msg_content_inner", dialog.findChild<QWidget *>(QStringLiteral("widget_msg_content_inner"))},
        {"label_msg_text", ui.label_msg_text},
        {"m_pLabelImage", ui.m_pLabelImage},
        {"page_gif", ui.page_gif},
        {"m_pLabelGif", ui.m_pLabelGif},
        {"m_pLabelLoading", ui.m_pLabelLoading},
        {"page_failed", ui.page_failed},
        {"m_pLabelFailedImage", ui.m_pLabelFailedImage},
        {"m_pLabelFailure", ui.m_pLabelFailure},
        {"page_empty", ui.msgBackWidget->widget(int(Page::PageEmpty))},
        {"m_pLabelEmptyImage", ui.m_pLabelEmptyImage},
        {"m_pLabelEmptyText", ui.m_pLabelEmptyText},
        {"bottom_line", ui.bottom_line},
        {"bottom_widget", ui.bottom_widget},
        {"bottom_close", ui.bottom_close},
        {"row", row},
        {"row icon", row->ui().m_pLabelIcon},
        {"row title", row->ui().m_pLabelTitle},
        {"row date", row->ui().m_pLabelDate},
        {"row unread mark", row->markLabel()},
        {"row top badge", row->topLabel()},
    };
    QWidget *widget = members.value(member);
    QVERIFY(widget);
    QCOMPARE(QByteArray(widget->metaObject()->className()), className);
    QCOMPARE(widget->objectName(), objectName);
    // A window without a parent is compared as an empty name.
    QCOMPARE(widget->parentWidget() ? widget->parentWidget()->objectName() : QString(), parentName);
    if (minimum.isValid())
        QCOMPARE(widget->minimumSize(), minimum);
    if (maximum.isValid())
        QCOMPARE(widget->maximumSize(), maximum);
    QLayout *layout = widget->layout();
    // This has to come before the next check, which would take -2 for a layout of the widget's own
    // and go on to compare margins and spacing.
    if (spacing == -2)
        return; // A stacked widget's own layout is Qt's.
    // A layout has to exist exactly when the table gives a spacing, so an unexpected layout fails
    // as well as a missing one.
    QCOMPARE(layout != nullptr, spacing != -1);
    if (!layout)
        return;
    QCOMPARE(layout->contentsMargins(), margins);
    QCOMPARE(layout->spacing(), spacing);
}

void tst_AdvPushDialog::pageForLoadState_data()
{
    // A keyword for how the list is loaded before the window opens; "none" matches no branch in
    // the test, so nothing is loaded.
    QTest::addColumn<QString>("load");
    QTest::addColumn<int>("page");
    QTest::newRow("never loaded") << "none" << int(Page::PageLoading);
    QTest::newRow("loading") << "hanging" << int(Page::PageLoading);
    QTest::newRow("failed") << "failed" << int(Page::PageFailed);
    QTest::newRow("empty list") << "empty" << int(Page::PageEmpty);
    QTest::newRow("messages") << "messages" << int(Page::PageList);
}

// Brings the manager into the wanted state first and opens the window afterwards, so the page is
// chosen at opening and not by a later signal.
void tst_AdvPushDialog::pageForLoadState()
{
    QFETCH(QString, load);
    QFETCH(int, page);
    UiTestHost host;
    QVERIFY(host.start());
    if (load == QLatin1String("hanging"))
        QVERIFY(host.startHangingLoad());
    else if (load == QLatin1String("failed"))
        QVERIFY(host.loadFailing());
    else if (load == QLatin1String("empty"))
        QVERIFY(host.load({}));
    else if (load == QLatin1String("messages"))
        QVERIFY(host.load({message(host, 1)}));

    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QCOMPARE(dialog->ui().msgBackWidget->currentIndex(), page);
    // The animation runs on the loading page and has to be stopped on the others.
    QCOMPARE(dialog->loadingMovie()->state() == QMovie::Running, page == int(Page::PageLoading));
    QCOMPARE(visualRows(*dialog).size(), load == QLatin1String("messages") ? 1 : 0);
}

// tops holds the top flag of messages 1, 2, 3 and so on. Top messages come first, and both groups
// are ordered newest first: with 1 and 3 on top of four, the list reads m3, m1, m4, m2. firstShow
// is the index of the newest top message, or -1, and selected falls back to the newest message.
void tst_AdvPushDialog::rowOrderAndSelection_data()
{
    QTest::addColumn<QList<bool>>("tops");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("firstShow");
    QTest::addColumn<int>("selected");
    QTest::newRow("no top message") << QList<bool>{false, false, false}
                                    << QStringList{"m3", "m2", "m1"} << -1 << 2;
    QTest::newRow("two top messages") << QList<bool>{true, false, true, false}
                                      << QStringList{"m3", "m1", "m4", "m2"} << 2 << 2;
    // The order is the same as without a top message; firstShow is what tells the two cases apart.
    QTest::newRow("one top message last") << QList<bool>{false, false, true}
                                          << QStringList{"m3", "m2", "m1"} << 2 << 2;
    QTest::newRow("one top message first") << QList<bool>{true, false, false}
                                           << QStringList{"m1", "m3", "m2"} << 0 << 0;
}

void tst_AdvPushDialog::rowOrderAndSelection()
{
    QFETCH(QList<bool>, tops);
    QFETCH(QStringList, order);
    QFETCH(int, firstShow);
    QFETCH(int, selected);
    UiTestHost host;
    QVERIFY(host.start());
    QList<TestMessage> messages;
    for (int i = 0; i < tops.size(); ++i)
        messages.append(message(host, i + 1, tops.at(i)));
    QVERIFY(host.load(messages));
    // The manager keeps the server's order. The window alone sorts, so index i stays message i + 1
    // whatever the rows look like.
    for (int i = 0; i < tops.size(); ++i)
        QCOMPARE(host.manager.messages().at(size_t(i)).title, QStringLiteral("m%1").arg(i + 1));

    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QCOMPARE(visualTitles(*dialog), order);
    QCOMPARE(dialog->property("first_show").toInt(), firstShow);
    // The selection is made after the window is shown, so it needs the event loop.
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), selected);
    QCOMPARE(visualRows(*dialog).first(), rowOf(*dialog, selected));
    // Every row shows its own message, and its id is the index of that message.
    for (int i = 0; i < tops.size(); ++i) {
        CMessageItem *row = rowOf(*dialog, i);
        QVERIFY(row);
        QCOMPARE(row->messageInfo().title, QStringLiteral("m%1").arg(i + 1));
        QCOMPARE(row->property("is_top").toBool(), tops.at(i));
        // isVisibleTo() asks about the badge inside its row, whether or not the row is scrolled
        // into view.
        QCOMPARE(row->topLabel()->isVisibleTo(row), tops.at(i));
    }
    // The closing stretch stays below the rows.
    QLayout *layout = dialog->ui().m_pListLayout;
    QCOMPARE(layout->count(), tops.size() + 1);
    QVERIFY(layout->itemAt(layout->count() - 1)->spacerItem());
}

// Follows one window through four steps: opening, choosing another row, clicking the row on show
// and going back. Request counts and analytics are checked after each, so a second download or
// report shows up at the step that caused it.
void tst_AdvPushDialog::choosingRowMarksReadReportsAndDownloadsOnce()
{
    UiTestHost host;
    QVERIFY(host.start());
    const TestMessage m1 = message(host, 1);
    const TestMessage m2 = message(host, 2);
    host.server.setFile(imagePath(1), uitest::pngBytes(QSize(46, 35), Qt::red), "image/png");
    host.server.setFile(imagePath(2), uitest::pngBytes(QSize(46, 35), Qt::blue), "image/png");
    QVERIFY(host.load({m1, m2}));
    // Drops whatever the load may have reported, so that the counts below belong to the window.
    host.clearAnalytics();

    auto dialog = openDialog(host);
    QVERIFY(dialog);
    // Opening chooses the newest message.
    QTRY_VERIFY(!dialog->ui().m_pLabelImage->image().isNull());
    // The opening's click ends its press a moment later; the clicks below come after it.
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 1);
    // The picture label remembers the row's index, not the message id: 1 is message 2.
    QCOMPARE(dialog->ui().m_pLabelImage->property("current_id").toInt(), 1);
    QCOMPARE(host.server.requestCount(imagePath(2)), 1);
    QCOMPARE(centrePixel(dialog->ui().m_pLabelImage->image()), QColor(Qt::blue).rgb());
    QVERIFY(host.manager.messages().at(1).is_read);
    QVERIFY(!host.manager.messages().at(0).is_read);
    QVERIFY(!rowOf(*dialog, 1)->markLabel()->isVisibleTo(rowOf(*dialog, 1)));
    QVERIFY(rowOf(*dialog, 0)->markLabel()->isVisibleTo(rowOf(*dialog, 0)));
    QCOMPARE(dialog->ui().label_msg_text->text(), m2.content);
    // This property is named "ToolTip" with a capital T, so it is not QWidget's own toolTip.
    QCOMPARE(dialog->ui().label_msg_text->property("ToolTip").toString(), m2.content);

    QCOMPARE(host.analytics().size(), 1);
    QCOMPARE(host.analytics().at(0).endpoint, QString::fromLatin1(BuildConfig::kAnalyticsEndpoint));
    QCOMPARE(host.analytics().at(0).count, 1);
    // Compared as a whole, so the order of the four fields is part of the contract with the host.
    QCOMPARE(host.analytics().at(0).row,
             (QList<QString>{"ea=mc_list", "event_action=list_click", "el=" + uitest::eventLabel(m2),
                             "module=mc_popup"}));

    QTest::mouseClick(rowOf(*dialog, 0), Qt::LeftButton);
    // The red picture has to be downloaded first, so this waits; by then the click's other effects
    // are in place and are checked directly.
    QTRY_COMPARE(centrePixel(dialog->ui().m_pLabelImage->image()), QColor(Qt::red).rgb());
    QCOMPARE(dialog->buttonGroup().checkedId(), 0);
    QVERIFY(host.manager.messages().at(0).is_read);
    QVERIFY(!rowOf(*dialog, 0)->markLabel()->isVisibleTo(rowOf(*dialog, 0)));
    QCOMPARE(host.analyticsActions(), (QStringList{"list_click", "list_click"}));
    QCOMPARE(host.analytics().at(1).row.value(2), "el=" + uitest::eventLabel(m1));

    // The row on show: nothing at all.
    QTest::mouseClick(rowOf(*dialog, 0), Qt::LeftButton);
    // Gives a wrong second report or request the time to appear.
    QTest::qWait(50);
    QCOMPARE(host.analytics().size(), 2);
    QCOMPARE(host.server.requestCount(imagePath(1)), 1);

    // Back to the first row: the window keeps its picture.
    QTest::mouseClick(rowOf(*dialog, 1), Qt::LeftButton);
    // Compared at once, without waiting: a picture already fetched has to come from memory, not
    // over the network.
    QCOMPARE(centrePixel(dialog->ui().m_pLabelImage->image()), QColor(Qt::blue).rgb());
    QCOMPARE(host.server.requestCount(imagePath(2)), 1);
    // Three reports for four clicks, counting the one at opening: the click on the row on show
    // adds none.
    QCOMPARE(host.analytics().size(), 3);
}

// Content of nothing but spaces, tabs and line breaks hides the text label and leaves the picture
// label in place.
void tst_AdvPushDialog::whiteSpaceContentHidesText()
{
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m1 = message(host, 1);
    m1.content = QStringLiteral(" \t\n ");
    TestMessage m2 = message(host, 2);
    host.server.setFile(imagePath(2), uitest::pngBytes(QSize(20, 20), Qt::green), "image/png");
    QVERIFY(host.load({m1, m2}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 1);
    // The newest message has text, so the label is visible first; that makes the hiding below a
    // real change.
    QVERIFY(dialog->ui().label_msg_text->isVisibleTo(dialog.get()));
    QTest::mouseClick(rowOf(*dialog, 0), Qt::LeftButton);
    QVERIFY(!dialog->ui().label_msg_text->isVisibleTo(dialog.get()));
    QVERIFY(dialog->ui().m_pLabelImage->isVisibleTo(dialog.get()));
}

// A failed picture must not leave its row stuck: choosing the same row again has to start a new
// request.
void tst_AdvPushDialog::failedPictureAndRetry()
{
    UiTestHost host;
    QVERIFY(host.start());
    host.server.setReply(imagePath(1), mctest::ScriptedReply{404, {}, "gone", "text/plain"});
    QVERIFY(host.load({message(host, 1)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    QTRY_VERIFY(picture->isFailed());
    // -1 means that no row's picture is on show. The index of a loaded picture would be 0 here, as
    // the end of the test shows.
    QCOMPARE(picture->property("current_id").toInt(), -1);
    QVERIFY(!picture->isLoading());

    // Choosing the row again asks again.
    host.server.setFile(imagePath(1), uitest::pngBytes(QSize(30, 30), Qt::yellow), "image/png");
    // The row is already checked. With a picture on show such a click does nothing, as
    // choosingRowMarksReadReportsAndDownloadsOnce() verifies; after a failure it has to work.
    QTest::mouseClick(rowOf(*dialog, 0), Qt::LeftButton);
    QTRY_VERIFY(!picture->image().isNull());
    QVERIFY(!picture->isFailed());
    // One request for the 404 and one for the second try.
    QCOMPARE(host.server.requestCount(imagePath(1)), 2);
    QCOMPARE(picture->property("current_id").toInt(), 0);
}

// Leaves a row while its picture is still on the way and checks that the late reply does not
// replace the picture then on show.
void tst_AdvPushDialog::pictureArrivingAfterAnotherRowIsDropped()
{
    UiTestHost host;
    QVERIFY(host.start());
    mctest::ScriptedReply slow{200, {}, uitest::pngBytes(QSize(30, 30), Qt::red), "image/png"};
    slow.delayMs = kSlowReplyMs;
    host.server.setReply(imagePath(1), slow);
    host.server.setFile(imagePath(2), uitest::pngBytes(QSize(30, 30), Qt::blue), "image/png");
    QVERIFY(host.load({message(host, 1), message(host, 2)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    // The newest message's blue picture has to be in memory before the slow request starts, so
    // that going back needs no network.
    QTRY_VERIFY(!picture->image().isNull());

    QTest::mouseClick(rowOf(*dialog, 0), Qt::LeftButton);
    QVERIFY(picture->isLoading());
    // Makes sure that the slow request has reached the server; otherwise the row could be left
    // before anything was in flight.
    QTRY_COMPARE(host.server.requestCount(imagePath(1)), 1);
    QTest::mouseClick(rowOf(*dialog, 1), Qt::LeftButton);
    QCOMPARE(centrePixel(picture->image()), QColor(Qt::blue).rgb());

    // The server holds the first picture back; afterwards it has arrived and was dropped.
    QTest::qWait(kSlowReplyMs + 500);
    QCOMPARE(centrePixel(picture->image()), QColor(Qt::blue).rgb());
    QCOMPARE(picture->property("current_id").toInt(), 1);
    QVERIFY(!picture->isFailed());

    // It was kept, though: choosing its row shows it without asking again.
    QTest::mouseClick(rowOf(*dialog, 0), Qt::LeftButton);
    QCOMPARE(centrePixel(picture->image()), QColor(Qt::red).rgb());
    // Still the one request from before, which shows that the late picture was stored.
    QCOMPARE(host.server.requestCount(imagePath(1)), 1);
}

// Cases on both sides of the limits: 4096 pixels a side is accepted and 4097 is not. The other
// bodies are no pictures at all, broken, or too many bytes.
void tst_AdvPushDialog::boundedPictures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("shown");
    QTest::newRow("largest frame") << uitest::pngBytes(QSize(4096, 8), Qt::cyan) << QByteArray("image/png") << true;
    QTest::newRow("too wide") << uitest::pngBytes(QSize(4097, 8), Qt::cyan) << QByteArray("image/png") << false;
    QTest::newRow("too tall") << uitest::pngBytes(QSize(8, 5000), Qt::cyan) << QByteArray("image/png") << false;
    QTest::newRow("not an image") << QByteArray("<html><body>Sale!</body></html>") << QByteArray("text/html") << false;
    QTest::newRow("empty body") << QByteArray() << QByteArray("image/png") << false;
    // 20 bytes are the 8-byte signature and 12 bytes of the first chunk, so the data ends inside
    // the header, after the width.
    QTest::newRow("truncated png") << uitest::pngBytes(QSize(40, 40), Qt::cyan).left(20) << QByteArray("image/png")
                                   << false;
    // A complete small picture with 10 MiB appended: its first bytes are a valid PNG of 8 x 8, so
    // the number of bytes is what has to get it refused.
    QByteArray huge = uitest::pngBytes(QSize(8, 8), Qt::cyan);
    huge.append(QByteArray(10 * 1024 * 1024, 'x'));
    QTest::newRow("more than 10 MiB") << huge << QByteArray("image/png") << false;
}

void tst_AdvPushDialog::boundedPictures()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, shown);
    UiTestHost host;
    QVERIFY(host.start());
    host.server.setFile(imagePath(1), body, contentType);
    QVERIFY(host.load({message(host, 1)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    // Waits for either outcome, so a wrong one fails at the comparisons below and not by running
    // into the timeout.
    QTRY_VERIFY(picture->isFailed() || !picture->image().isNull());
    QCOMPARE(!picture->image().isNull(), shown);
    QCOMPARE(picture->isFailed(), !shown);
    // The loading animation must be gone from the label too, after a failure as well as after
    // success.
    QVERIFY(!picture->movie());
}

// In the detail part the bytes decide whether a picture moves. The names contradict the data or
// say nothing.
void tst_AdvPushDialog::detailAnimatesByContent_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("gifData");
    QTest::addColumn<bool>("animated");
    QTest::newRow("gif data, png name") << QByteArray("/image/1.png") << true << true;
    QTest::newRow("gif data, no suffix") << QByteArray("/image/1") << true << true;
    QTest::newRow("png data, gif name") << QByteArray("/image/1.gif") << false << false;
}

void tst_AdvPushDialog::detailAnimatesByContent()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, gifData);
    QFETCH(bool, animated);
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m1 = message(host, 1);
    m1.image = host.url(path);
    const QByteArray body = gifData ? uitest::gifBytes(host.host) : uitest::pngBytes(QSize(24, 24), Qt::magenta);
    QVERIFY(!body.isEmpty());
    // A neutral content type, so that the header gives no hint either.
    host.server.setFile(path, body, "application/octet-stream");
    QVERIFY(host.load({m1}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    QTRY_VERIFY(!picture->isLoading());
    QMovie *movie = picture->movie();
    QCOMPARE(movie != nullptr, animated);
    // A still and an animation exclude each other: the label has an image exactly when it has no
    // movie.
    QCOMPARE(picture->image().isNull(), animated);
    QVERIFY(!picture->isFailed());
    if (animated) {
        QCOMPARE(movie->state(), QMovie::Running);
        // The movie belongs to the window's picture store and not to the label that shows it.
        QCOMPARE(movie->parent(), dialog->pictureStore());
    }
}

// For row icons the name in the address decides, in upper or lower case, unlike in the detail
// part. The painted areas are within the 40 x 40 icon box: 80 x 40 shrinks to 40 x 20 and is
// centred at y = (40 - 20) / 2 = 10, while a still of 16 x 16 stays that size at (40 - 16) / 2 =
// 12.
void tst_AdvPushDialog::rowIconByAddress_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("gifData");
    QTest::addColumn<bool>("animated");
    QTest::addColumn<QRectF>("painted");
    QTest::newRow("upper-case GIF name") << QByteArray("/icon/1.GIF") << true << true << QRectF(0, 0, 40, 40);
    QTest::newRow("png scaled down") << QByteArray("/icon/1.png") << false << false << QRectF(0, 10, 40, 20);
    // Animated data under a still name shows one still frame.
    QTest::newRow("gif data, png name") << QByteArray("/icon/1.png") << true << false << QRectF(12, 12, 16, 16);
}

void tst_AdvPushDialog::rowIconByAddress()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, gifData);
    QFETCH(bool, animated);
    QFETCH(QRectF, painted);
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m1 = message(host, 1);
    m1.thumbnail = host.url(path);
    const QByteArray body = gifData ? uitest::gifBytes(host.host) : uitest::pngBytes(QSize(80, 40), Qt::darkGreen);
    // The colour to search for is read from the picture itself, so the test need not know how the
    // skin's animation is coloured.
    const QColor colour = QImage::fromData(body).pixelColor(0, 0);
    host.server.setFile(path, body, "image/png");
    QVERIFY(host.load({m1}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QLabel *icon = rowOf(*dialog, 0)->ui().m_pLabelIcon;
    // An icon comes as a movie or as a pixmap; either one ends the wait.
    QTRY_VERIFY(icon->movie() || !icon->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(icon->movie() != nullptr, animated);
    if (animated)
        QCOMPARE(icon->movie()->state(), QMovie::Running);
    // A still icon keeps its aspect ratio and is never scaled up; an animation fills the box.
    QTRY_COMPARE(uitest::paintedRect(icon, colour), painted);
    QCOMPARE(host.server.requestCount(path), 1);
}

// The language name is compared with its case: "arabic" does not turn the window round.
void tst_AdvPushDialog::rightToLeftMirrors_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("Arabic") << "Arabic" << true;
    QTest::newRow("Hebrew") << "Hebrew" << true;
    QTest::newRow("English") << "English" << false;
    QTest::newRow("arabic in lower case") << "arabic" << false;
}

void tst_AdvPushDialog::rightToLeftMirrors()
{
    QFETCH(QString, language);
    QFETCH(bool, rightToLeft);
    UiTestHost host;
    QVERIFY(host.start(language));
    // The first message is on top, so row 0 has a badge whose corner can be checked.
    QVERIFY(host.load({message(host, 1, true), message(host, 2)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    QCOMPARE(dialog->layoutDirection(), direction);

    CMessageItem *row = rowOf(*dialog, 0);
    QCOMPARE(row->layoutDirection(), direction);
    // Geometry means something only after the layout has run.
    QTRY_VERIFY(row->width() > 0);
    const QMargins margins = row->ui().m_pRowLayout->contentsMargins();
    // The margins trade sides: the 15 pixels stay on the icon's side and the 10 on the other.
    QCOMPARE(margins, rightToLeft ? QMargins(10, 0, 15, 0) : QMargins(15, 0, 10, 0));

    // The icon keeps 15 px to its own edge of the row.
    const QRect icon = row->ui().m_pLabelIcon->geometry();
    if (rightToLeft)
        QCOMPARE(row->width() - 1 - icon.right(), 15);
    else
        QCOMPARE(icon.left(), 15);

    const QLabel *badge = row->topLabel();
    const QLabel *mark = row->markLabel();
    QCOMPARE(badge->size(), QSize(16, 16));
    // The badge sits in the row's upper corner on the icon's side.
    QCOMPARE(badge->pos(), rightToLeft ? QPoint(row->width() - 16, 0) : QPoint(0, 0));
    // The unread mark is centred on the icon's upper corner towards the text, so half of it
    // reaches beyond the icon each way.
    const int markX = (rightToLeft ? icon.left() : icon.right()) - mark->width() / 2;
    QCOMPARE(mark->pos(), QPoint(markX, icon.top() - mark->height() / 2));
}

// An invalid written size means that the properties are left alone and the defaults of 749 x 395
// and 289 apply.
void tst_AdvPushDialog::firstResizeAppliesSizes_data()
{
    QTest::addColumn<QSize>("written");
    QTest::addColumn<int>("scrollWidth");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("listWidth");
    QTest::newRow("defaults") << QSize() << 0 << QSize(749, 395) << 289;
    QTest::newRow("written before the first resize") << QSize(820, 480) << 300 << QSize(820, 480) << 300;
}

void tst_AdvPushDialog::firstResizeAppliesSizes()
{
    QFETCH(QSize, written);
    QFETCH(int, scrollWidth);
    QFETCH(QSize, size);
    QFETCH(int, listWidth);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1)}));
    // Built here and not by openDialog(), because the values have to be written between
    // construction and the first show.
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    QCOMPARE(dialog.dialogWidth(), 749);
    QCOMPARE(dialog.dialogHeight(), 395);
    QCOMPARE(dialog.scrollAreaWidth(), 289);
    if (written.isValid()) {
        // setProperty() returns true only for a declared property, so these checks also catch a
        // renamed one.
        QVERIFY(dialog.setProperty("dialogWidth", written.width()));
        QVERIFY(dialog.setProperty("dialogHeight", written.height()));
        QVERIFY(dialog.setProperty("scrollAreaWidth", scrollWidth));
    }
    QCOMPARE(dialog.ui().scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), size);
    // Width, minimum and maximum are equal once the list's width is fixed.
    QCOMPARE(dialog.ui().scrollArea->width(), listWidth);
    QCOMPARE(dialog.ui().scrollArea->minimumWidth(), listWidth);
    QCOMPARE(dialog.ui().scrollArea->maximumWidth(), listWidth);
    QVERIFY(dialog.ui().scrollArea->viewport()->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dialog.ui().scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// After the first resize the size properties are no longer applied. The values written here differ
// from those in use, so a second application would be noticed.
void tst_AdvPushDialog::laterResizeKeepsSizes()
{
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    dialog->setDialogWidth(900);
    dialog->setScrollAreaWidth(120);
    // A width set from outside, which the next resize event has to leave alone.
    dialog->ui().scrollArea->setFixedWidth(200);
    // Sent by hand, so the handler runs although the window's real size does not change.
    QResizeEvent resize(QSize(700, 390), dialog->size());
    QApplication::sendEvent(dialog.get(), &resize);
    QCOMPARE(dialog->size(), QSize(749, 395));
    // 120 here would mean that the property had been applied again.
    QCOMPARE(dialog->ui().scrollArea->width(), 200);
}

// Properties are read and written through the meta-object, by name. No list is needed, so none is
// loaded.
void tst_AdvPushDialog::properties()
{
    UiTestHost host;
    QVERIFY(host.start());
    CAdvPushDialog dialog(&host.manager, QPoint(12, 34), nullptr);
    QCOMPARE(dialog.hostPos(), QPoint(12, 34));
    QCOMPARE(dialog.objectName(), QStringLiteral("CAdvPushDialog"));
    QCOMPARE(dialog.property("showBottomWidget").toBool(), false);
    // At first the bottom bar is hidden but the line above it is visible. That state is not the
    // same as writing false, which hides both, as checked below.
    QVERIFY(!dialog.ui().bottom_widget->isVisibleTo(&dialog));
    QVERIFY(dialog.ui().bottom_line->isVisibleTo(&dialog));
    // Without a value from outside there is no shadow: the colour is invalid and the width 0.
    QVERIFY(!dialog.property("shadowColor").value<QColor>().isValid());
    QCOMPARE(dialog.property("shadowWidth").toDouble(), 0.0);

    QVERIFY(dialog.setProperty("showBottomWidget", true));
    QCOMPARE(dialog.property("showBottomWidget").toBool(), true);
    QVERIFY(dialog.ui().bottom_widget->isVisibleTo(&dialog));
    QVERIFY(dialog.ui().bottom_line->isVisibleTo(&dialog));
    QVERIFY(dialog.setProperty("showBottomWidget", false));
    QCOMPARE(dialog.property("showBottomWidget").toBool(), false);
    QVERIFY(!dialog.ui().bottom_widget->isVisibleTo(&dialog));
    QVERIFY(!dialog.ui().bottom_line->isVisibleTo(&dialog));

    QVERIFY(dialog.setProperty("shadowColor", QColor(Qt::darkGray)));
    QVERIFY(dialog.setProperty("shadowWidth", 6.5));
    QCOMPARE(dialog.property("shadowColor").value<QColor>(), QColor(Qt::darkGray));
    QCOMPARE(dialog.property("shadowWidth").toDouble(), 6.5);

    // A dialog window with a title bar and only the close button requested.
    const Qt::WindowFlags flags = dialog.windowFlags();
    // The window type is a group of bits, so it is masked out and compared as a whole; the hints
    // below are single bits.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
}

void tst_AdvPushDialog::keyFilter_data()
{
    // Keys reach the window itself, or, as from a keyboard, the focused widget: a row.
    QTest::addColumn<int>("key");
    // Says whether the key goes to the focused row or straight to the window; both ways have to
    // end the same.
    QTest::addColumn<bool>("toFocusedWidget");
    // True when the key chooses the focused row. That is Return alone: the keypad's Enter is a
    // different key in Qt and does nothing here.
    QTest::addColumn<bool>("handled");
    QTest::newRow("space") << int(Qt::Key_Space) << false << false;
    QTest::newRow("escape") << int(Qt::Key_Escape) << false << false;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << false << false;
    QTest::newRow("return") << int(Qt::Key_Return) << false << true;
    QTest::newRow("space to the focused row") << int(Qt::Key_Space) << true << false;
    QTest::newRow("keypad enter to the focused row") << int(Qt::Key_Enter) << true << false;
    QTest::newRow("escape to the focused row") << int(Qt::Key_Escape) << true << false;
    QTest::newRow("return to the focused row") << int(Qt::Key_Return) << true << true;
    QTest::newRow("letter to the focused row") << int(Qt::Key_A) << true << false;
}

// Sends one key while the focus is on a row that is not chosen, then checks that the window stays
// open and that nothing but Return has chosen the row.
void tst_AdvPushDialog::keyFilter()
{
    QFETCH(int, key);
    QFETCH(bool, toFocusedWidget);
    QFETCH(bool, handled);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1), message(host, 2)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    // Focus is given only in an active window, so this has to come before the focus checks.
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 1);
    // The window opens with the focus on a row, as a user finds it.
    QTRY_VERIFY(qobject_cast<CMessageItem *>(QApplication::focusWidget()));
    host.clearAnalytics();

    // Return chooses the focused row, whether the row or the window gets the key.
    CMessageItem *other = rowOf(*dialog, 0);
    // Moving the focus does not choose the row; the key has to. Row 1 stays checked until then.
    other->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), other);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTest::keyClick(toFocusedWidget ? QApplication::focusWidget() : dialog.get(), Qt::Key(key));
    QTest::qWait(20);
    // Escape is the telling case: a plain QDialog would close on it.
    QVERIFY(dialog->isVisible());
    QCOMPARE(finished.count(), 0);
    // Selection, read flag and report have to agree: all three change with Return, and none with
    // the other keys.
    QCOMPARE(dialog->buttonGroup().checkedId(), handled ? 0 : 1);
    QCOMPARE(host.manager.messages().at(0).is_read, handled);
    QCOMPARE(host.analyticsActions(), handled ? QStringList{QStringLiteral("list_click")} : QStringList());
}

void tst_AdvPushDialog::tipBubble()
{
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m1 = message(host, 1);
    m1.content = QStringLiteral("A long text that tells everything about the spring sale, its coupons and its dates.");
    QVERIFY(host.load({m1}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 0);
    // No bubble exists before the first hover.
    QVERIFY(!dialog->tipBubble());

    ElidedLabel *text = dialog->ui().label_msg_text;
    // Sent by hand in place of a mouse move, so the test does not depend on where the pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(text, &enter);
    CMeTipBubble *bubble = dialog->tipBubble();
    QVERIFY(bubble);
    QCOMPARE(bubble->objectName(), QStringLiteral("tipbubble"));
    QCOMPARE(bubble->parent(), dialog.get());
    QVERIFY(bubble->isVisible());
    QCOMPARE(bubble->textLabel()->text(), m1.content);
    // Upper limit in pixels for the bubble; the text is longer than that and has to wrap.
    QCOMPARE(bubble->maximumWidth(), 250);
    QVERIFY(bubble->windowFlags().testFlag(Qt::ToolTip));
    QVERIFY(bubble->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(bubble->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(bubble->widthFixed());
    // Wider than the bubble: wrapped within it.
    QVERIFY(bubble->textLabel()->wordWrap());
    QVERIFY(bubble->width() <= 250);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(text, &leave);
    QVERIFY(!bubble->isVisible());

    // The bubble is made once and reused.
    QApplication::sendEvent(text, &enter);
    // The same pointer as before: leaving the label hides the bubble but does not delete it.
    QCOMPARE(dialog->tipBubble(), bubble);
    QVERIFY(bubble->isVisible());
}

void tst_AdvPushDialog::elidedTitleGetsTip()
{
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage shortTitle = message(host, 1);
    TestMessage longTitle = message(host, 2);
    longTitle.title = QStringLiteral("Spring sale: every plan of the program at half price, with a coupon for "
                                     "your friends and a gift for you, only until the end of the month");
    QVERIFY(host.load({shortTitle, longTitle}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    ElidedLabel *longLabel = rowOf(*dialog, 1)->ui().m_pLabelTitle;
    ElidedLabel *shortLabel = rowOf(*dialog, 0)->ui().m_pLabelTitle;
    // Whether a title is cut is known only once the row has its width.
    QTRY_VERIFY(longLabel->isElided());
    QCOMPARE(longLabel->property("ToolTip").toString(), longTitle.title);
    QVERIFY(!shortLabel->isElided());
    // An invalid value means that the property was never set, not that it is empty.
    QVERIFY(!shortLabel->property("ToolTip").isValid());
    // A long title gets three lines, and the rest is cut.
    QCOMPARE(longLabel->height(), longLabel->fontMetrics().lineSpacing() * 3);

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(shortLabel, &enter);
    // The short title comes first: once made, the bubble stays, and its absence could no longer be
    // checked.
    QVERIFY(!dialog->tipBubble());
    QApplication::sendEvent(longLabel, &enter);
    QVERIFY(dialog->tipBubble());
    QCOMPARE(dialog->tipBubble()->textLabel()->text(), longTitle.title);
}

// Each markup is tried in the content and in a title, six cases in all. Drawn as rich text they
// would show bold type, load a local file or take very long to lay out.
void tst_AdvPushDialog::serverMarkupShownAsText_data()
{
    QTest::addColumn<bool>("inTitle");
    QTest::addColumn<QString>("markup");
    const QString tables = uitest::nestedTables(30);
    const QString picture = QStringLiteral("<img src=\"%1\">").arg(QLatin1String(kPicturePlaceholder));
    const QList<QPair<const char *, QString>> markups{
        {"bold", QStringLiteral("<b>half price</b>")},
        {"local picture", picture},
        {"30 nested tables", tables},
    };
    // The names carry the place and the markup, so a failure tells both.
    for (const auto &markup : markups) {
        QTest::addRow("content, %s", markup.first) << false << markup.second;
        QTest::addRow("elided title, %s", markup.first) << true << markup.second;
    }
}

// Puts markup into a message and hovers over it, then checks that the bubble shows it literally,
// that the picture it names was not opened and that the hover was quick.
void tst_AdvPushDialog::serverMarkupShownAsText()
{
    QFETCH(bool, inTitle);
    QFETCH(QString, markup);
    QTemporaryDir dir;
    const QString picturePath = dir.filePath(QStringLiteral("picture.png"));
    // A real picture has to be there: a missing file could not show whether anything would have
    // read it.
    QVERIFY(uitest::writeFile(picturePath, uitest::pngBytes(QSize(300, 300), Qt::magenta)));
    // Long enough to be elided in a row, and all on the line a label would look at.
    const QString text = QStringLiteral("Spring sale: every plan of the program at half price, with a coupon for your "
                                        "friends and a gift for you, only until the end of the month ")
        + QString(markup).replace(QLatin1String(kPicturePlaceholder), QUrl::fromLocalFile(picturePath).toString());

    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m = message(host, 1);
    (inTitle ? m.title : m.content) = text;
    QVERIFY(host.load({m}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 0);
    ElidedLabel *hovered = inTitle ? rowOf(*dialog, 0)->ui().m_pLabelTitle : dialog->ui().label_msg_text;
    if (inTitle)
        QTRY_VERIFY(hovered->isElided());

    // Started after the file was written and right before the hover, so its count covers the hover
    // and not the test's own writing.
    const uitest::FileOpenWatch watch(picturePath);
    QVERIFY(watch.isWatching());
    QElapsedTimer hover;
    hover.start();
    QEvent enter(QEvent::Enter);
    // sendEvent() returns when the handler is done, so the time taken includes making and filling
    // the bubble.
    QApplication::sendEvent(hovered, &enter);
    const qint64 hoverMs = hover.elapsed();

    CMeTipBubble *bubble = dialog->tipBubble();
    QVERIFY(bubble);
    QVERIFY(bubble->isVisible());
    QCOMPARE(bubble->textLabel()->text(), text);
    // Read before the drawing comparison below, which renders labels with the same text.
    QCOMPARE(watch.events(), 0);
    QVERIFY(uitest::showsPlainText(bubble->textLabel()));
    // The limit is generous on purpose: it is there to catch a hang, not to measure speed.
    QVERIFY2(hoverMs < kHoverHangGuardMs, qPrintable(QStringLiteral("the hover took %1 ms").arg(hoverMs)));
}

// The window is created without a parent, so it has to find the main window by itself in order to
// centre on it.
void tst_AdvPushDialog::centresOnMainWindow()
{
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1)}));
    QMainWindow mainWindow;
    // Room for the window on the screen, so that centring alone places it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 780 x 540 is larger than 749 x 395 on both sides, so the centred window lies inside the main
    // window and no screen edge gets in the way.
    mainWindow.setGeometry(screen.left() + 20, screen.top() + 40, 780, 540);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    // Both rectangles are without frames: the client areas are centred on each other.
    const QRect expected = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(749, 395), mainWindow.geometry());
    QCOMPARE(dialog->geometry(), expected);
}

void tst_AdvPushDialog::keptOnScreen_data()
{
    // Geometries relative to the available geometry of the screen; the window is 749 x 395.
    // Where the window fits, it is centred on the main window ("centred") or stays where it
    // was placed ("placed"); otherwise its frame touches the named edge of the screen.
    QTest::addColumn<QRect>("mainWindow");
    QTest::addColumn<QPoint>("placedAt");
    QTest::addColumn<QString>("horizontal");
    QTest::addColumn<QString>("vertical");
    QTest::newRow("main window fits the screen") << QRect(20, 40, 780, 540) << QPoint() << "centred" << "centred";
    // Centred, the window would start near x = -500 + (600 - 749) / 2, about -574, so it is moved
    // to the left edge.
    QTest::newRow("main window over the left edge") << QRect(-500, 100, 600, 400) << QPoint() << "left" << "centred";
    QTest::newRow("main window over the top edge") << QRect(30, -300, 780, 400) << QPoint() << "centred" << "top";
    // Centred, it would end near x 1274 and y 897. The available screen has to be smaller than
    // that for the edges to be the right answer.
    QTest::newRow("main window over the bottom right") << QRect(500, 400, 800, 600) << QPoint() << "right" << "bottom";
    QTest::newRow("no main window, placed off the left") << QRect() << QPoint(-21, 12) << "left" << "placed";
    // Placed at 700 the window would reach x 1449, which has to lie beyond the screen's right
    // edge.
    QTest::newRow("no main window, placed past the right") << QRect() << QPoint(700, 30) << "right" << "placed";
    QTest::newRow("no main window, on screen") << QRect() << QPoint(10, 20) << "placed" << "placed";
}

// Shows the window with or without a main window and compares its place with the one the table
// names. The expected places are computed from the real screen and frame, so the test works with
// any window manager's borders.
void tst_AdvPushDialog::keptOnScreen()
{
    QFETCH(QRect, mainWindow);
    QFETCH(QPoint, placedAt);
    QFETCH(QString, horizontal);
    QFETCH(QString, vertical);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1)}));
    std::unique_ptr<QMainWindow> main;
    // An empty QRect in the table stands for no main window.
    if (mainWindow.isValid()) {
        main = std::make_unique<QMainWindow>();
        main->setGeometry(mainWindow.translated(screen.topLeft()));
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    }
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    if (!main)
        dialog.move(screen.topLeft() + placedAt);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect frame = dialog.frameGeometry();
    QCOMPARE(dialog.size(), QSize(749, 395));
    // The whole frame has to be on the screen, so that the title bar stays within reach.
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("frame at %1,%2").arg(frame.x()).arg(frame.y())));

    const QRect client = dialog.geometry();
    // Width of the window manager's border on each side; all are 0 without decorations.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QRect centred = main ? QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, client.size(), main->geometry())
                               : QRect();
    const QPoint placed = screen.topLeft() + placedAt + QPoint(margins.left(), margins.top());
    // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 799 without
    // borders, the left edge is 799 - 749 + 1 = 51.
    const QMap<QString, int> left{{"centred", centred.left()}, {"placed", placed.x()},
                                  {"left", screen.left() + margins.left()},
                                  {"right", screen.right() - margins.right() - client.width() + 1}};
    const QMap<QString, int> top{{"centred", centred.top()}, {"placed", placed.y()},
                                 {"top", screen.top() + margins.top()},
                                 {"bottom", screen.bottom() - margins.bottom() - client.height() + 1}};
    // A word used for the other direction is missing from the map and would give 0, so the table
    // has to keep the two columns apart.
    QCOMPARE(dialog.geometry().topLeft(), QPoint(left.value(horizontal), top.value(vertical)));
}

// tops lists message ids here, not flags; the index of such a message is its id less one.
void tst_AdvPushDialog::longListBuiltInSlices_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("tops");
    QTest::addColumn<bool>("reloadWhileBuilding");
    QTest::newRow("300 rows") << 300 << QList<int>{} << false;
    QTest::newRow("300 rows, top messages spread") << 300 << QList<int>{3, 150, 299} << false;
    QTest::newRow("a new list while building") << 300 << QList<int>{7} << true;
}

// The window builds a screenful at once and the rest from the event loop. The finished list has to
// be the same as one built in a single pass, even when a new list arrives halfway.
void tst_AdvPushDialog::longListBuiltInSlices()
{
    QFETCH(int, count);
    QFETCH(QList<int>, tops);
    QFETCH(bool, reloadWhileBuilding);
    UiTestHost host;
    QVERIFY(host.start());
    QList<TestMessage> messages;
    for (int id = 1; id <= count; ++id) {
        TestMessage m = message(host, id, tops.contains(id));
        // Without icon addresses, hundreds of rows cause no icon requests.
        m.thumbnail.clear();
        messages.append(m);
    }
    QVERIFY(host.load(messages));
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    // Before the event loop runs: only the first screenful exists, and it is the top of the list.
    const int firstRows = dialog.buttonGroup().buttons().size();
    QVERIFY(firstRows > 0);
    // Fails if the constructor builds the whole list, which would block the interface.
    QVERIFY(firstRows < count);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (reloadWhileBuilding) {
        // The new list is one shorter, so a row left over from the old one would show in the
        // counts below.
        messages.removeLast();
        QVERIFY(host.load(messages));
        --count;
    }
    QTRY_COMPARE(dialog.buttonGroup().buttons().size(), count);

    // The list as one pass builds it: top messages newest first, then the others newest first.
    QStringList expected;
    // With ids 3, 150 and 299 on top of 300 this gives m299, m150, m3, then m300, m298 and so on.
    for (int id = count; id >= 1; --id) {
        if (tops.contains(id))
            expected.append(QStringLiteral("m%1").arg(id));
    }
    for (int id = count; id >= 1; --id) {
        if (!tops.contains(id))
            expected.append(QStringLiteral("m%1").arg(id));
    }
    QCOMPARE(visualTitles(dialog), expected);
    // An earlier list's rows go a slice at a time.
    QTRY_COMPARE(dialog.findChildren<CMessageItem *>().size(), count);
    QLayout *layout = dialog.ui().m_pListLayout;
    QCOMPARE(layout->count(), count + 1);
    QVERIFY(layout->itemAt(count)->spacerItem());
    for (int i = 0; i < count; ++i) {
        CMessageItem *row = rowOf(dialog, i);
        QVERIFY(row);
        QCOMPARE(row->messageInfo().title, QStringLiteral("m%1").arg(i + 1));
        QCOMPARE(row->parentWidget(), dialog.ui().scrollAreaWidgetContents);
        // The stretch factor is checked for each row because rows added in later slices have to be
        // inserted like the first ones.
        QCOMPARE(qobject_cast<QBoxLayout *>(layout)->stretch(layout->indexOf(row)), 32);
    }
    int lastTop = -1;
    for (int id : tops) {
        if (id <= count)
            lastTop = qMax(lastTop, id - 1);
    }
    // The newest top message: ids 3, 150 and 299 give index 298.
    QCOMPARE(dialog.property("first_show").toInt(), lastTop);
    QTRY_COMPARE(dialog.buttonGroup().checkedId(), lastTop >= 0 ? lastTop : count - 1);

    // Laid out as one pass lays it out: each row below the one above it, none overlapping.
    QTRY_VERIFY(!layout->geometry().isEmpty());
    const QList<CMessageItem *> rows = visualRows(dialog);
    for (int i = 1; i < rows.size(); ++i)
        QCOMPARE(rows.at(i)->geometry().top(), rows.at(i - 1)->geometry().bottom() + 1 + layout->spacing());
    QVERIFY(dialog.ui().scrollAreaWidgetContents->height() > rows.last()->geometry().bottom());
}

namespace {
// Building and deleting thousands of rows under a sanitizer on a busy machine takes a while.
constexpr int kLongListTimeoutMs = 120000;

/// A window showing count messages without icons, every row built and the list laid out.
std::unique_ptr<CAdvPushDialog> longListDialog(UiTestHost &host, int count)
{
    QList<TestMessage> messages;
    for (int id = 1; id <= count; ++id) {
        // Message ids run from 1 to count, so the first row in the window is message count.
        TestMessage m = message(host, id);
        m.thumbnail.clear();
        messages.append(m);
    }
    if (!host.load(messages))
        return nullptr;
    auto dialog = openDialog(host);
    // Buttons are added as rows are built, so their number tells when the last slice is done.
    if (!dialog || !QTest::qWaitFor([&] { return dialog->buttonGroup().buttons().size() == count; }, kLongListTimeoutMs))
        return nullptr;
    // The check below compares the last two rows, so count has to be at least 2.
    const QList<CMessageItem *> rows = visualRows(*dialog);
    // The layout has run once all rows are in: the last row sits below the one above it.
    if (!QTest::qWaitFor([&] { return rows.last()->geometry().top() > rows.at(rows.size() - 2)->geometry().bottom(); },
                         kLongListTimeoutMs))
        return nullptr;
    return dialog;
}

/// Each row right below the one above it: hidden rows keep their place.
bool contiguous(const QList<CMessageItem *> &rows)
{
    for (int i = 1; i < rows.size(); ++i) {
        // 12 is the list's spacing, as widgetTree() checks it, and + 1 is there because bottom()
        // is the last pixel inside.
        if (rows.at(i)->geometry().top() != rows.at(i - 1)->geometry().bottom() + 1 + 12)
            return false;
    }
    return true;
}

/// The part of the list the viewport shows, in the list's coordinates.
QRect visiblePart(const CAdvPushDialog &dialog)
{
    const QWidget *contents = dialog.ui().scrollAreaWidgetContents;
    // Scrolling moves the contents up: at scroll position 500 their y is -500 and the visible part
    // starts at 500.
    return QRect(QPoint(0, -contents->y()), dialog.ui().scrollArea->viewport()->size());
}
} // namespace

void tst_AdvPushDialog::rowsShownNearTheView_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("scrolling");
    QTest::newRow("300 rows, page by page down") << 300 << "pages";
    QTest::newRow("300 rows, jump to the end and back") << 300 << "jumps";
    QTest::newRow("2000 rows, jump to the end and back") << 2000 << "jumps";
}

// Scrolls through a long list and checks at each stop that the rows in view are shown while those
// far away are not, although they keep their place.
void tst_AdvPushDialog::rowsShownNearTheView()
{
    QFETCH(int, count);
    QFETCH(QString, scrolling);
    UiTestHost host;
    QVERIFY(host.start());
    auto dialog = longListDialog(host, count);
    QVERIFY(dialog);
    QScrollBar *bar = dialog->ui().scrollArea->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QList<int> positions;
    if (scrolling == QLatin1String("pages")) {
        // The loop ends before the maximum, so the end of the list is added after it.
        for (int value = 0; value < bar->maximum(); value += bar->pageStep())
            positions.append(value);
        positions.append(bar->maximum());
    } else {
        // Jumps skip the rows between, which paging cannot do, and the way back goes over rows
        // that were already shown once.
        positions = {bar->maximum(), 0, bar->maximum() / 2, bar->maximum()};
    }
    const QList<CMessageItem *> rows = visualRows(*dialog);
    // Height of a row with the gap below it, taken from the first two; it turns the view's height
    // into a number of rows.
    const int rowPitch = rows.at(1)->geometry().top() - rows.at(0)->geometry().top();
    for (int value : positions) {
        bar->setValue(value);
        // Lets the window react to the scrolling before the view is measured.
        QCoreApplication::processEvents();
        const QRect view = visiblePart(*dialog);
        int shown = 0;
        // Rows shown for the first time fit their titles, and the list is laid out again.
        QTRY_VERIFY_WITH_TIMEOUT(contiguous(rows), kLongListTimeoutMs);
        for (int i = 0; i < rows.size(); ++i) {
            const bool inView = rows.at(i)->geometry().intersects(view);
            // Whatever scrolls into view is there, painted with its title.
            if (inView) {
                QVERIFY2(rows.at(i)->isVisible(), qPrintable(QStringLiteral("row %1 at %2").arg(i).arg(value)));
                QVERIFY(!rows.at(i)->grab().isNull());
            }
            shown += rows.at(i)->isVisible() ? 1 : 0;
        }
        // Rows far from the view are not shown: the list costs what a few screens cost.
        QVERIFY2(shown <= 3 * view.height() / rowPitch + 4, qPrintable(QString::number(shown)));
    }
}

// The second case presses Down 30 times and then Up 30 times, so it ends on the first row.
void tst_AdvPushDialog::arrowKeysWalkTheList_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("steps");
    QTest::newRow("down the list") << int(Qt::Key_Down) << 60;
    QTest::newRow("down, then back up") << int(Qt::Key_Up) << 30;
}

void tst_AdvPushDialog::arrowKeysWalkTheList()
{
    QFETCH(int, key);
    QFETCH(int, steps);
    UiTestHost host;
    QVERIFY(host.start());
    // Twice the longest walk, so the last row is never reached, and more rows than fit into the
    // view, so that walking has to scroll.
    constexpr int kCount = 120;
    auto dialog = longListDialog(host, kCount);
    QVERIFY(dialog);
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    const QList<CMessageItem *> rows = visualRows(*dialog);
    // The walk starts from the state a user finds: the first row focused and chosen.
    QTRY_COMPARE(QApplication::focusWidget(), rows.first());
    QTRY_VERIFY(rows.first()->isChecked());
    QList<Qt::Key> presses;
    for (int i = 0; i < steps; ++i)
        presses.append(Qt::Key_Down);
    for (int i = 0; key == Qt::Key_Up && i < steps; ++i)
        presses.append(Qt::Key_Up);
    int at = 0;
    for (Qt::Key press : presses) {
        // Sent to whichever widget has the focus, so a step that loses it makes the following
        // checks fail.
        QTest::keyClick(QApplication::focusWidget(), press);
        at += press == Qt::Key_Down ? 1 : -1;
        // The next row is chosen and scrolled to, as a keyboard user expects of a list.
        QCOMPARE(QApplication::focusWidget(), rows.at(at));
        QVERIFY(rows.at(at)->isChecked());
        // The whole row has to be in view, not just a part of it.
        QVERIFY2(visiblePart(*dialog).contains(rows.at(at)->geometry()), qPrintable(QString::number(at)));
    }
    // The message id less one is its index in the manager's list, which runs the other way from
    // the rows.
    QCOMPARE(host.manager.messages().at(size_t(rows.at(at)->messageInfo().id - 1)).is_read, true);
}

// 10000 messages are shown without a remark; one more has to leave a warning in the log.
void tst_AdvPushDialog::shownListIsCapped_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("warnings");
    QTest::newRow("at the cap") << 10000 << 0;
    QTest::newRow("one over the cap") << 10001 << 1;
}

void tst_AdvPushDialog::shownListIsCapped()
{
    QFETCH(int, count);
    QFETCH(int, warnings);
    UiTestHost host;
    QVERIFY(host.start());
    QList<TestMessage> messages;
    for (int id = 1; id <= count; ++id) {
        // Built by hand with few fields, without text, pictures or links, to keep ten thousand
        // messages small.
        TestMessage m;
        m.id = id;
        m.push = id;
        m.title = QStringLiteral("m%1").arg(id);
        m.effective = 1700000000u + uint(id);
        messages.append(m);
    }
    QVERIFY(host.load(messages));
    // The manager keeps the whole list; the limit belongs to the window.
    QCOMPARE(int(host.manager.messages().size()), count);
    // Starts after the load, so its messages are those of the window.
    mctest::LogCapture log;
    {
        // Only the first screenful is built before the event loop runs; the cap is decided now.
        CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
        QVERIFY(dialog.buttonGroup().buttons().size() < 100);
    }
    // Searches for the fixed start of the warning and leaves the total that follows open.
    const QStringList capped = log.textsOf(QtWarningMsg).filter(QStringLiteral("showing the first 10000 of"));
    QCOMPARE(capped.size(), warnings);
}

// Reloads a long list in an open window: the new rows have to appear at once, while the old ones
// may go bit by bit but must not be seen again.
void tst_AdvPushDialog::longReloadReleasesOldRowsInSlices()
{
    UiTestHost host;
    QVERIFY(host.start());
    constexpr int kCount = 2000;
    auto dialog = longListDialog(host, kCount);
    QVERIFY(dialog);
    // A QPointer turns null when its row is deleted, so the old rows can be counted without
    // touching freed ones.
    QList<QPointer<CMessageItem>> old;
    for (CMessageItem *row : visualRows(*dialog))
        old.append(row);

    QList<TestMessage> messages;
    for (int id = 1; id <= kCount; ++id) {
        TestMessage m = message(host, id);
        // New titles for the same ids, so that old and new rows can be told apart in the list.
        m.title = QStringLiteral("new %1").arg(id);
        m.thumbnail.clear();
        messages.append(m);
    }
    QVERIFY(host.load(messages));
    // The new list replaces the old one on screen at once...
    QVERIFY(visualTitles(*dialog).startsWith(QStringLiteral("new %1").arg(kCount)));
    QVERIFY(!visualTitles(*dialog).contains(QStringLiteral("m%1").arg(kCount)));
    // ...while the old rows, hidden and out of the list, are deleted a slice at a time.
    const auto alive = [&old] { return std::count_if(old.cbegin(), old.cend(), [](const auto &row) { return !row.isNull(); }); };
    // More than half are still there right after the load: deleting them in one go would block the
    // interface.
    QVERIFY(alive() > kCount / 2);
    for (const QPointer<CMessageItem> &row : old) {
        if (row)
            QVERIFY(!row->isVisible());
    }
    // Three separate waits: the old rows are gone, the new ones are complete, and no stray row is
    // left in the window.
    QTRY_COMPARE_WITH_TIMEOUT(alive(), 0, kLongListTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->buttonGroup().buttons().size(), kCount, kLongListTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->findChildren<CMessageItem *>().size(), kCount, kLongListTimeoutMs);
}

void tst_AdvPushDialog::reloadRebuildsRows()
{
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1), message(host, 2)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 1);
    // The generation changes with each new list; the same list signalled again must not rebuild
    // anything, as the end of the test checks.
    const quint64 before = host.manager.listGeneration();

    QVERIFY(host.load({message(host, 1), message(host, 2), message(host, 3)}));
    QVERIFY(host.manager.listGeneration() != before);
    QCOMPARE(dialog->ui().msgBackWidget->currentIndex(), int(Page::PageList));
    // The list shows the new rows at once; the old ones, hidden, go a slice at a time.
    QCOMPARE(visualTitles(*dialog), (QStringList{"m3", "m2", "m1"}));
    QTRY_COMPARE(dialog->findChildren<CMessageItem *>().size(), 3);
    QCOMPARE(dialog->buttonGroup().buttons().size(), 3);
    // After the reload the newest message is chosen again, now index 2, and is thereby marked
    // read.
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 2);
    QVERIFY(host.manager.messages().at(2).is_read);

    // The same list signalled again keeps its rows.
    const QList<CMessageItem *> rows = visualRows(*dialog);
    // Emitted by hand without a load, so the list is unchanged; the pointers compared next would
    // differ after a rebuild.
    emit host.manager.signalUpdateStatusChanged();
    QCOMPARE(visualRows(*dialog), rows);
}

// Replies that belong to an earlier list must not reach a row of the new one, even though its
// index is the same.
void tst_AdvPushDialog::repliesForOldListAreDropped()
{
    UiTestHost host;
    QVERIFY(host.start());
    mctest::ScriptedReply slowRed{200, {}, uitest::pngBytes(QSize(30, 30), Qt::red), "image/png"};
    slowRed.delayMs = kSlowReplyMs;
    // Both the picture and the icon of the second message are held back.
    host.server.setReply(imagePath(2), slowRed);
    host.server.setReply("/icon/2.png", slowRed);
    QVERIFY(host.load({message(host, 1), message(host, 2)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    // Both requests have to be under way before the new list replaces the rows that asked for
    // them.
    QTRY_COMPARE(host.server.requestCount(imagePath(2)), 1);
    QTRY_COMPARE(host.server.requestCount("/icon/2.png"), 1);

    // A new list whose second message has the same index and other pictures.
    TestMessage n1 = message(host, 11);
    TestMessage n2 = message(host, 12);
    host.server.setFile(imagePath(12), uitest::pngBytes(QSize(30, 30), Qt::blue), "image/png");
    QVERIFY(host.load({n1, n2}));
    QTRY_VERIFY(!dialog->ui().m_pLabelImage->image().isNull());
    QCOMPARE(centrePixel(dialog->ui().m_pLabelImage->image()), QColor(Qt::blue).rgb());

    // Let the old replies come in; they change nothing.
    QTest::qWait(kSlowReplyMs + 300);
    QCOMPARE(centrePixel(dialog->ui().m_pLabelImage->image()), QColor(Qt::blue).rgb());
    QCOMPARE(rowOf(*dialog, 1)->messageInfo().title, QStringLiteral("m12"));
    // The test gives the new message's icon no picture, so anything shown here would be the old
    // red one.
    QVERIFY(rowOf(*dialog, 1)->ui().m_pLabelIcon->pixmap(Qt::ReturnByValue).isNull());
}

// An animation belongs to the window that fetched it: it has to be deleted with that window, and
// the next window has to fetch its own.
void tst_AdvPushDialog::movieGoesWithTheWindow()
{
    UiTestHost host;
    QVERIFY(host.start());
    host.server.setFile(imagePath(1), uitest::gifBytes(host.host), "image/gif");
    QVERIFY(host.load({message(host, 1)}));
    {
        auto dialog = openDialog(host);
        QVERIFY(dialog);
        // While loading, the label shows its loading animation as its movie, so the wait is for a
        // different one.
        QTRY_VERIFY(dialog->ui().m_pLabelImage->movie() != dialog->ui().m_pLabelImage->loadingMovie());
        // The pointer is watched, so the check after the reset can tell whether the movie was
        // deleted.
        QPointer<QMovie> movie = dialog->ui().m_pLabelImage->movie();
        QVERIFY(movie);
        dialog.reset();
        QVERIFY(!movie);
    }
    // The next window on the same list fetches the animation again, for itself.
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->ui().m_pLabelImage->movie() != dialog->ui().m_pLabelImage->loadingMovie());
    QCOMPARE(dialog->ui().m_pLabelImage->movie()->parent(), dialog->pictureStore());
    // One request per window: the animation is not handed on from the first to the second.
    QCOMPARE(host.server.requestCount(imagePath(1)), 2);
}

// While a reload is waiting for its answer, the old list has to stay fully usable: choosing,
// marking read, loading pictures and opening links.
void tst_AdvPushDialog::rowsUsableDuringReload()
{
    UiTestHost host;
    QVERIFY(host.start());
    host.server.setFile(imagePath(1), uitest::pngBytes(QSize(30, 30), Qt::red), "image/png");
    QVERIFY(host.load({message(host, 1), message(host, 2)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 1);
    host.clearAnalytics();

    // The host reloads with the window open; the server takes its time to answer.
    QVERIFY(host.startHangingLoad());
    // An open window keeps its list; the loading page is for a window opened without one, as
    // pageForLoadState() checks.
    QCOMPARE(dialog->ui().msgBackWidget->currentIndex(), int(Page::PageList));
    QTest::mouseClick(rowOf(*dialog, 0), Qt::LeftButton);
    QCOMPARE(dialog->buttonGroup().checkedId(), 0);
    QVERIFY(host.manager.messages().at(0).is_read);
    QVERIFY(!rowOf(*dialog, 0)->markLabel()->isVisibleTo(rowOf(*dialog, 0)));
    QCOMPARE(dialog->ui().label_msg_text->text(), QStringLiteral("Text of message 1"));
    QTRY_COMPARE(centrePixel(dialog->ui().m_pLabelImage->image()), QColor(Qt::red).rgb());
    LinkCatcher browser;
    // Links of this scheme now go to the catcher, so no real browser is started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QTest::mouseClick(dialog->ui().label_msg_text, Qt::LeftButton);
    // Taken back before the catcher goes out of scope, so the setting does not reach the tests
    // that follow.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // A click on the text is reported as well, under an action of its own and after that of the
    // row.
    QCOMPARE(host.analyticsActions(), (QStringList{QStringLiteral("list_click"), QStringLiteral("detail_click")}));
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://shop.example/m1"))});
}

// Read marks have to outlive a reload of the same messages, although the rows are rebuilt.
void tst_AdvPushDialog::markSurvivesReload()
{
    UiTestHost host;
    QVERIFY(host.start());
    const QList<TestMessage> messages{message(host, 1), message(host, 2)};
    QVERIFY(host.load(messages));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 1);
    QTest::mouseClick(rowOf(*dialog, 0), Qt::LeftButton);
    QCOMPARE(dialog->buttonGroup().checkedId(), 0);

    // The host reloads while the window is open; the new rows show both messages read.
    QVERIFY(host.load(messages));
    QTRY_VERIFY(rowOf(*dialog, 0));
    // The first message is the telling one: the second is the newest, which a reload may choose
    // and mark again anyway.
    QVERIFY(host.manager.messages().at(0).is_read);
    QVERIFY(!rowOf(*dialog, 0)->markLabel()->isVisibleTo(rowOf(*dialog, 0)));
    QVERIFY(host.manager.messages().at(1).is_read);
}

// When the title bar signals a close, the window has to be hidden already, so a listener finds it
// closed.
void tst_AdvPushDialog::titleBarClosesBeforeItSignals()
{
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    host.clearAnalytics();
    CStyleWidgetTitle *title = dialog->ui().m_pTitleBar;
    bool closedFirst = false;
    // The visibility is recorded inside the handler, at the moment of the signal; checked after
    // the click it would prove nothing about the order.
    connect(title, &CStyleWidgetTitle::signalCilckClose, this, [&] { closedFirst = !dialog->isVisible(); });
    // The close button has to be shown before the mouse can click it.
    title->ShowCloseButton();
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTest::mouseClick(title->closeButton(), Qt::LeftButton);
    QVERIFY(closedFirst);
    // One click ends the dialog once, although both the window and the title bar take part in
    // closing.
    QCOMPARE(finished.count(), 1);
    // The close is reported by ShowUI when the modal run ends, once for every way of closing.
    QVERIFY(host.analytics().isEmpty());
}

// Supplies main() with a QApplication, which widgets need. The include below it brings in the code
// that moc generates, needed because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(tst_AdvPushDialog)
#include "tst_advpushdialog.moc"
