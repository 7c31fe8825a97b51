// The message center window as a screen reader and a keyboard-only user meet it: the
// accessible tree a platform bridge (VoiceOver's, AT-SPI's) walks, the events it is sent,
// and keys pressed through the window system's path.

#include <memory>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDesktopServices>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QtGui/private/qguiapplication_p.h>

#include "UiTestHost.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMessageItem.h"
#include "ui/CStyleWidgetTitle.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

using uitest::LinkCatcher;
using uitest::TestMessage;
using uitest::UiTestHost;
using Page = RQUI::RQCAdvPushDialogUI::Page;
using Texts = QMap<QString, QString>;

namespace {

// One entry of the event log. The QPointer turns null when its widget is destroyed, so an event of
// a deleted widget cannot match a new widget that happens to get the same address.
struct SentEvent
{
    QAccessible::Event type;
    QPointer<QObject> object;
};

// The log is a function-local static because Qt's update handler is a plain function pointer with
// no argument for context; recordEvent() has to find the list by itself. init() empties it, and
// some tests empty it again just before the step they measure.
QList<SentEvent> &sentEvents()
{
    static QList<SentEvent> events;
    return events;
}

// Copies the type and the object out of the event, because the event belongs to whoever sends it
// and may be gone once the handler returns.
void recordEvent(QAccessibleEvent *event)
{
    sentEvents().append({event->type(), event->object()});
}

// Counts the logged events that match both the type and the very object; events sent for a child
// or a parent of the object are not included.
int eventsFor(QAccessible::Event type, const QObject *object)
{
    return int(std::count_if(sentEvents().cbegin(), sentEvents().cend(),
                             [&](const SentEvent &sent) { return sent.type == type && sent.object == object; }));
}

// Both long constants must stay long enough to be cut short on screen: accessibleTree() waits for
// isElided() on their labels and then expects the accessible names to hold the whole strings.
const QString kLongTitle = QStringLiteral(
    "A title long enough to take more than the three lines a row gives it, so that the row shows it cut "
    "short with an ellipsis at the end of its last line while a reader still hears the whole of it");
const QString kLongText = QStringLiteral(
    "A message text long enough to need more than the two lines the detail shows: it tells about the "
    "spring sale, its coupons, the dates it runs and the shops that take part, and then it goes on "
    "about the ways to pay and to send things back, so that the end of it is only in the tip bubble.");

// Gives the host's message a link that ends in its id, such as m1 for id 1, so that an opened URL
// tells which message it came from. The scheme is https because that is the one initTestCase()
// routes to the link catcher.
TestMessage message(const UiTestHost &host, int id)
{
    TestMessage m = host.message(id);
    m.openUrl = QStringLiteral("https://shop.example/m%1").arg(id);
    return m;
}

// Sets the language before the window shows, then waits until the window is active, since keyboard
// focus and shortcuts work only in an active window. QVERIFY cannot be used in a function that
// returns a value, so a timeout is told by a null pointer, and callers check it with
// QVERIFY(dialog) before use.
std::unique_ptr<CAdvPushDialog> openActiveDialog(UiTestHost &host, const QString &language = QString())
{
    auto dialog = std::make_unique<CAdvPushDialog>(&host.manager, QPoint(), nullptr);
    if (!language.isEmpty())
        dialog->setupUiText(language);
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    if (!QTest::qWaitForWindowActive(dialog.get()))
        return nullptr;
    return dialog;
}

// The id is the button's in the group, counted from 0 in the order the messages were loaded, not
// the message's own id: with messages 1 to 4 loaded, button 3 is the row of message 4. An unknown
// id gives null.
CMessageItem *rowOf(const CAdvPushDialog &dialog, int id)
{
    return qobject_cast<CMessageItem *>(dialog.buttonGroup().button(id));
}

// Qt keeps the interface in its cache and owns it, so callers must not delete it. A null object
// gives a null interface.
QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

/// Every interface a bridge reaches from the window by walking children.
QList<QAccessibleInterface *> walkTree(QAccessibleInterface *root)
{
    // The list is both the result and the queue of a breadth-first walk: children are appended
    // behind the nodes still to be visited. The loop goes by index and reads size() anew each
    // time, because appending may move the list's storage and make iterators invalid.
    QList<QAccessibleInterface *> found{root};
    for (int i = 0; i < found.size(); ++i) {
        QAccessibleInterface *node = found.at(i);
        for (int c = 0; c < node->childCount(); ++c) {
            if (QAccessibleInterface *child = node->child(c))
                found.append(child);
        }
    }
    return found;
}

// Compares by the QObject behind each interface, so a widget counts as present only if a node
// stands for that widget itself.
bool inTree(const QList<QAccessibleInterface *> &tree, QObject *object)
{
    return std::any_of(tree.cbegin(), tree.cend(), [object](QAccessibleInterface *node) { return node->object() == object; });
}

// An object without an action interface gives an empty list, so a check for a press action fails
// with a message instead of dereferencing null.
QStringList actionsOf(QObject *object)
{
    QAccessibleActionInterface *actions = accessible(object)->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

// Triggers the object the way assistive technology does, with no mouse or key event involved. The
// object must offer an action interface, as the result is used directly.
void press(QObject *object)
{
    accessible(object)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

/// A key as the window system delivers it: through the window, its shortcuts and its focus.
void typeKey(CAdvPushDialog *dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The key goes to the QWindow, so whichever widget has the focus receives it, and no test
    // names the receiver. windowHandle() is null until the dialog has a native window, so the
    // dialog must be shown first.
    QTest::keyClick(dialog->windowHandle(), key, modifiers);
}

// The part of the scrolled contents now on screen, in the contents widget's coordinates. Scrolling
// moves the contents up to a negative y: at y = -300 with a viewport 200 high, the result covers
// 300 to 499.
QRect visiblePart(const CAdvPushDialog &dialog)
{
    const QWidget *contents = dialog.ui().scrollAreaWidgetContents;
    return QRect(QPoint(0, -contents->y()), dialog.ui().scrollArea->viewport()->size());
}

// A readable name for failure messages, also used to compare widgets. Rows are told apart by their
// message's title, so two rows with the same title would count as equal. Null is allowed because
// QApplication::focusWidget() may return it.
QString objectNameOf(const QWidget *widget)
{
    if (const auto *row = qobject_cast<const CMessageItem *>(widget))
        return QStringLiteral("row ") + row->messageInfo().title;
    return widget ? widget->objectName() : QStringLiteral("(none)");
}

} // namespace

// Each test starts its own UiTestHost, puts messages or a load state into it, opens a dialog on
// the host's manager and then looks at the dialog from outside. What settles after the event loop
// has run is awaited with the QTRY macros; what must hold at once is checked with QVERIFY and
// QCOMPARE. The event log and the caught links outlive a single test, which is why init() has to
// reset them.
class tst_WindowAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void accessibleTree_data();
    void accessibleTree();
    void rowEventsTellChoiceAndRead();
    void pageTextTakesFocus_data();
    void pageTextTakesFocus();
    void pageChangeWhileOpenMovesFocus();
    void keyboardWalk_data();
    void keyboardWalk();
    void returnOpensTheLink_data();
    void returnOpensTheLink();
    void closeShortcut_data();
    void closeShortcut();
    void focusedRowInViewAfterReload();

private:
    // Registered as the handler for https URLs, so it has to live as long as tests may open links;
    // as a member it lasts as long as the test object.
    LinkCatcher m_links;
};

void tst_WindowAccess::initTestCase()
{
    // As when a screen reader runs: Qt sends its events, here to the test's handler.
    QAccessible::installUpdateHandler(&recordEvent);
    // Qt drops accessibility updates while accessibility is inactive, and without a running screen
    // reader nothing else would switch it on. The platform integration is reached through Qt's
    // private headers, as the public API has no call for it.
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    QVERIFY(QAccessible::isActive());
    // From here on QDesktopServices::openUrl() calls the catcher's "open" slot for https links, so
    // no browser starts and the tests can read which URLs were opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_links, "open");
}

// Runs before every test function and again before each of its data rows, so that counts and link
// lists start from nothing each time.
void tst_WindowAccess::init()
{
    sentEvents().clear();
    m_links.opened.clear();
}

void tst_WindowAccess::accessibleTree_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<Texts>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("unread");
    QTest::addColumn<QString>("pinned");
    QTest::addColumn<QString>("opensLink");
    QTest::addColumn<QString>("list");
    const Texts english{{"Message Center", "Message Center"}, {"Unread", "Unread"}, {"Pinned", "Pinned"},
                        {"Opens link", "Opens link"}, {"Messages", "Messages"}};
    QTest::newRow("English") << "English" << english << "Message Center" << "Unread" << "Pinned" << "Opens link"
                             << "Messages";
    const Texts japanese{{"Message Center", QString::fromUtf8("メッセージセンター")},
                         {"Unread", QString::fromUtf8("未読")},
                         {"Pinned", QString::fromUtf8("固定")},
                         {"Opens link", QString::fromUtf8("リンクを開きます")},
                         {"Messages", QString::fromUtf8("メッセージ")}};
    QTest::newRow("Japanese") << "Japanese" << japanese << QString::fromUtf8("メッセージセンター")
                              << QString::fromUtf8("未読") << QString::fromUtf8("固定")
                              << QString::fromUtf8("リンクを開きます") << QString::fromUtf8("メッセージ");
    // A file written before these words existed: the English words are spoken.
    const Texts older{{"Message Center", QString::fromUtf8("メッセージセンター")}, {"Unread", QString()}};
    // The title still comes from the file while the other words are expected in English: the
    // fallback works word by word, not for the language as a whole.
    QTest::newRow("file without the spoken words") << "Japanese" << older << QString::fromUtf8("メッセージセンター")
                                                   << "Unread" << "Pinned" << "Opens link" << "Messages";
    // With an empty map the test writes no language file at all, so every expected word has to
    // come from the program itself.
    QTest::newRow("no language file") << "English" << Texts() << "Message Center" << "Unread" << "Pinned"
                                      << "Opens link" << "Messages";
}

// Checks the tree twice over: which widgets are nodes of it, and what each node tells. One message
// is pinned and has long texts, the other is plain, so the two rows differ in mark, badge and
// state.
void tst_WindowAccess::accessibleTree()
{
    QFETCH(QString, language);
    QFETCH(Texts, file);
    QFETCH(QString, title);
    QFETCH(QString, unread);
    QFETCH(QString, pinned);
    QFETCH(QString, opensLink);
    QFETCH(QString, list);
    UiTestHost host;
    QVERIFY(host.start(language));
    if (!file.isEmpty())
        QVERIFY(host.host.writeLanguage(language, file));
    TestMessage pinnedMessage = message(host, 1);
    pinnedMessage.top = true;
    pinnedMessage.title = kLongTitle;
    pinnedMessage.content = kLongText;
    const TestMessage other = message(host, 2);
    host.server.setFile("/image/1", uitest::pngBytes(QSize(60, 40), Qt::red), "image/png");
    QVERIFY(host.load({pinnedMessage, other}));
    auto dialog = openActiveDialog(host, language);
    QVERIFY(dialog);
    // Button 0 is the pinned message, although it has the lower id. Without a pin the later
    // message is chosen on opening, as rowEventsTellChoiceAndRead() shows with button 1.
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 0);
    CMessageItem *chosen = rowOf(*dialog, 0);
    CMessageItem *unchosen = rowOf(*dialog, 1);
    const RQUI::RQCAdvPushDialogUI &ui = dialog->ui();
    // On screen the title and the text are cut short.
    QTRY_VERIFY(chosen->ui().m_pLabelTitle->isElided());
    // Eliding depends on the layout, so it is awaited. It also gives the name checks below their
    // meaning: if the whole text fitted, they could not tell the full text from the shown one.
    QTRY_VERIFY(ui.label_msg_text->isElided());

    QAccessibleInterface *window = accessible(dialog.get());
    QCOMPARE(window->role(), QAccessible::Dialog);
    QCOMPARE(window->text(QAccessible::Name), title);
    QCOMPARE(accessible(ui.scrollArea)->text(QAccessible::Name), list);

    const QList<QAccessibleInterface *> tree = walkTree(window);
    // The casts give the braced list a single element type; the widgets are of different classes.
    for (QObject *part : {static_cast<QObject *>(chosen), static_cast<QObject *>(unchosen),
                          static_cast<QObject *>(ui.label_msg_text), static_cast<QObject *>(ui.m_pLabelImage)})
        QVERIFY2(inTree(tree, part), qPrintable(part->objectName()));
    // A row tells its title, mark and badge itself; they are no parts of their own.
    for (QObject *part : {static_cast<QObject *>(chosen->ui().m_pLabelTitle), static_cast<QObject *>(chosen->markLabel()),
                          static_cast<QObject *>(chosen->topLabel())})
        QVERIFY2(!inTree(tree, part), qPrintable(part->objectName()));

    // What one row should tell. The description is the date text, a comma and the state word, so
    // the chosen row ends in the word for pinned and the other in the word for unread.
    struct Expected
    {
        CMessageItem *row;
        QString name;
        QString description;
        // Used for the focused state as well, since the row chosen on opening is also the one that
        // has the focus.
        bool checked;
    };
    const QList<Expected> rows{
        // Chosen on opening, so read now; pinned.
        {chosen, kLongTitle, chosen->messageInfo().date_text + ", " + pinned, true},
        {unchosen, other.title, unchosen->messageInfo().date_text + ", " + unread, false},
    };
    for (const Expected &expected : rows) {
        QAccessibleInterface *row = accessible(expected.row);
        QCOMPARE(row->role(), QAccessible::RadioButton);
        QCOMPARE(row->text(QAccessible::Name), expected.name);
        QCOMPARE(row->text(QAccessible::Description), expected.description);
        // A row is a leaf, so a reader moving through the tree does not hear its title a second
        // time from a child node.
        QCOMPARE(row->childCount(), 0);
        const QAccessible::State state = row->state();
        QVERIFY(state.checkable);
        // The state's members are bit-fields of an integer type; the conversion gives QCOMPARE the
        // same type on both sides.
        QCOMPARE(bool(state.checked), expected.checked);
        QVERIFY(state.focusable);
        QCOMPARE(bool(state.focused), expected.checked);
        QVERIFY(actionsOf(expected.row).contains(QAccessibleActionInterface::pressAction()));
    }

    QAccessibleInterface *text = accessible(ui.label_msg_text);
    QCOMPARE(text->role(), QAccessible::Link);
    QCOMPARE(text->text(QAccessible::Name), kLongText);
    QCOMPARE(text->text(QAccessible::Description), opensLink);
    QVERIFY(text->state().focusable);
    QVERIFY(actionsOf(ui.label_msg_text).contains(QAccessibleActionInterface::pressAction()));
    QAccessibleInterface *picture = accessible(ui.m_pLabelImage);
    QCOMPARE(picture->role(), QAccessible::Link);
    // A picture has no text of its own, so it takes the message's title as its name, again in
    // full.
    QCOMPARE(picture->text(QAccessible::Name), kLongTitle);
    QCOMPARE(picture->text(QAccessible::Description), opensLink);
    QVERIFY(picture->state().focusable);

    // Pressing either opens the message's link, as a click does.
    press(ui.label_msg_text);
    press(ui.m_pLabelImage);
    // One URL for each of the two presses, in order; they are equal because text and picture
    // belong to the same message.
    QCOMPARE(m_links.opened, (QList<QUrl>{QUrl(pinnedMessage.openUrl), QUrl(pinnedMessage.openUrl)}));
    QCOMPARE(host.analyticsActions().count(QStringLiteral("detail_click")), 2);
}

// Follows the events around choosing an unread row: one description change when it becomes read,
// and none when it is chosen again later.
void tst_WindowAccess::rowEventsTellChoiceAndRead()
{
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage second = message(host, 1);
    second.content = QStringLiteral("The second message's text.");
    QVERIFY(host.load({second, message(host, 2)}));
    auto dialog = openActiveDialog(host);
    QVERIFY(dialog);
    // Message 2 is button 1 and is chosen on opening, which leaves button 0 unread for the press
    // below.
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 1);
    CMessageItem *row = rowOf(*dialog, 0);
    QVERIFY(accessible(row)->text(QAccessible::Description).endsWith(QLatin1String("Unread")));
    // Throws away the events sent while the window opened, so that the counts below belong to the
    // press alone.
    sentEvents().clear();

    // Chosen through its press action, as a screen reader's user chooses it.
    press(row);
    QVERIFY(row->isChecked());
    QCOMPARE(eventsFor(QAccessible::DescriptionChanged, row), 1);
    QVERIFY(!accessible(row)->text(QAccessible::Description).contains(QLatin1String("Unread")));
    // At least one, not exactly one: choosing a row can change more than one of its states, for
    // instance checked and focused.
    QVERIFY(eventsFor(QAccessible::StateChanged, row) >= 1);
    // The detail now names the chosen message's text.
    QVERIFY(eventsFor(QAccessible::NameChanged, dialog->ui().label_msg_text) >= 1);
    QCOMPARE(accessible(dialog->ui().label_msg_text)->text(QAccessible::Name), second.content);

    // Read once, told once.
    sentEvents().clear();
    // Choosing the other row first makes the second press on this row a real change of choice, yet
    // its description stays the same because it was read already.
    press(rowOf(*dialog, 1));
    press(row);
    QCOMPARE(eventsFor(QAccessible::DescriptionChanged, row), 0);
}

void tst_WindowAccess::pageTextTakesFocus_data()
{
    QTest::addColumn<QString>("load");
    // The page is held as an int because it is compared with the stacked widget's currentIndex().
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("bottomBar");
    QTest::newRow("loading") << "hanging" << int(Page::PageLoading) << false;
    QTest::newRow("load failure") << "failed" << int(Page::PageFailed) << false;
    QTest::newRow("no messages") << "empty" << int(Page::PageEmpty) << false;
    QTest::newRow("no messages, bottom bar shown") << "empty" << int(Page::PageEmpty) << true;
}

// Covers the pages that have no list. Each one must put the focus on its text label, although that
// label is no Tab stop.
void tst_WindowAccess::pageTextTakesFocus()
{
    QFETCH(QString, load);
    QFETCH(int, page);
    QFETCH(bool, bottomBar);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.host.writeLanguage(QStringLiteral("English"),
                                    {{"Loading", "Loading"}, {"Load failure", "Load failure"},
                                     {"No new message. Enjoy the program!", "Nothing new"}, {"Close", "Close"}}));
    if (load == QLatin1String("hanging"))
        QVERIFY(host.startHangingLoad());
    else if (load == QLatin1String("failed"))
        QVERIFY(host.loadFailing());
    else
        QVERIFY(host.load({}));
    // Built by hand instead of with openActiveDialog(), because the bottom bar has to be set
    // before the window shows.
    auto dialog = std::make_unique<CAdvPushDialog>(&host.manager, QPoint(), nullptr);
    dialog->setupUiText(QStringLiteral("English"));
    dialog->setShowBottomWidget(bottomBar);
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QCOMPARE(dialog->ui().msgBackWidget->currentIndex(), page);
    const RQUI::RQCAdvPushDialogUI &ui = dialog->ui();
    // Picks the label that belongs to the expected page; whatever is neither loading nor failed is
    // the empty page.
    QLabel *text = page == Page::PageLoading ? ui.m_pLabelLoading
                 : page == Page::PageFailed  ? ui.m_pLabelFailure
                                             : ui.m_pLabelEmptyText;

    // The page's text has the focus, so that a screen reader reads it as the window shows.
    QTRY_COMPARE(QApplication::focusWidget(), text);
    QVERIFY(eventsFor(QAccessible::Focus, text) >= 1);
    QVERIFY(!accessible(text)->text(QAccessible::Name).isEmpty());
    QCOMPARE(accessible(text)->text(QAccessible::Name), text->text());
    // Tab stops only at what there is to press: nothing, or the close button.
    const QList<QWidget *> stops = bottomBar ? QList<QWidget *>{ui.bottom_close, ui.bottom_close}
                                             : QList<QWidget *>{text, text};
    // Two presses show the whole round. With the bar, the first Tab goes from the label to the
    // close button and the second stays there, so the label is not visited again. Without it there
    // is nowhere to go and the focus stays on the label.
    for (QWidget *stop : stops) {
        typeKey(dialog.get(), Qt::Key_Tab);
        QCOMPARE(objectNameOf(QApplication::focusWidget()), objectNameOf(stop));
    }
}

// Takes one open dialog from loading to failure and then to the list, and expects the focus to
// follow each change without any key being pressed.
void tst_WindowAccess::pageChangeWhileOpenMovesFocus()
{
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.startHangingLoad());
    auto dialog = openActiveDialog(host);
    QVERIFY(dialog);
    QTRY_COMPARE(QApplication::focusWidget(), dialog->ui().m_pLabelLoading);
    // Drops the loading page's events; the focus events counted further down come from the page
    // changes.
    sentEvents().clear();

    QVERIFY(host.loadFailing());
    // Compared without waiting, so the page must have changed by the time loadFailing() returns.
    QCOMPARE(dialog->ui().msgBackWidget->currentIndex(), int(Page::PageFailed));
    QTRY_COMPARE(QApplication::focusWidget(), dialog->ui().m_pLabelFailure);
    QVERIFY(eventsFor(QAccessible::Focus, dialog->ui().m_pLabelFailure) >= 1);

    // The list, once loaded, gives its focus to the row it chooses.
    QVERIFY(host.load({message(host, 1), message(host, 2)}));
    QTRY_COMPARE(QApplication::focusWidget(), rowOf(*dialog, 1));
    QTRY_VERIFY(rowOf(*dialog, 1)->isChecked());
    QVERIFY(eventsFor(QAccessible::Focus, rowOf(*dialog, 1)) >= 1);
}

void tst_WindowAccess::keyboardWalk_data()
{
    QTest::addColumn<bool>("bottomBar");
    QTest::newRow("bottom bar hidden") << false;
    QTest::newRow("bottom bar shown") << true;
}

void tst_WindowAccess::keyboardWalk()
{
    QFETCH(bool, bottomBar);
    UiTestHost host;
    QVERIFY(host.start());
    QList<TestMessage> messages;
    for (int id = 1; id <= 4; ++id)
        messages.append(message(host, id));
    // Every message gets a picture, so the picture is a stop in the detail whichever row is
    // chosen.
    for (int id = 1; id <= 4; ++id)
        host.server.setFile("/image/" + QByteArray::number(id), uitest::pngBytes(QSize(60, 40), Qt::red), "image/png");
    QVERIFY(host.load(messages));
    auto dialog = std::make_unique<CAdvPushDialog>(&host.manager, QPoint(), nullptr);
    dialog->setShowBottomWidget(bottomBar);
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // The dialog is shown and active by now, and the bar was set before show() as in
    // pageTextTakesFocus(). The walks below build on each other: each starts from the widget where
    // the previous one ended, so their order matters.
    const RQUI::RQCAdvPushDialogUI &ui = dialog->ui();
    // Rows m4, m3, m2, m1 from the top; m4 is chosen and has the focus.
    QTRY_VERIFY(rowOf(*dialog, 3)->isChecked());
    QTRY_COMPARE(QApplication::focusWidget(), rowOf(*dialog, 3));

    // Presses the key once for each expected stop and notes where the focus is right after it, so
    // focus must move while the key is handled. It returns an empty string on a match and
    // otherwise both paths in full, which leaves the QVERIFY2 to the test function.
    const auto walk = [&](Qt::Key key, const QList<QWidget *> &stops) {
        QStringList seen;
        QStringList expected;
        for (QWidget *stop : stops) {
            typeKey(dialog.get(), key);
            seen.append(objectNameOf(QApplication::focusWidget()));
            expected.append(objectNameOf(stop));
        }
        return seen == expected ? QString() : seen.join(" | ") + "  instead of  " + expected.join(" | ");
    };
    // The stops after the chosen row, in Tab order. The first walk goes through them, to the row
    // and through them again, so it ends on the last one: the picture, or the close button if the
    // bar is shown.
    QList<QWidget *> forward{ui.label_msg_text, ui.m_pLabelImage};
    if (bottomBar)
        forward.append(ui.bottom_close);
    // Tab goes through the detail and back to the chosen row, never to another row.
    QString error = walk(Qt::Key_Tab, forward + QList<QWidget *>{rowOf(*dialog, 3)} + forward);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The reversed list without its first entry, because the focus is already on that widget. With
    // the bar shown, forward is text, picture, close and backward is picture, text; without it,
    // only text is left.
    QList<QWidget *> backward(forward.crbegin() + 1, forward.crend());
    error = walk(Qt::Key_Backtab, backward + QList<QWidget *>{rowOf(*dialog, 3)});
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The arrows move within the list and choose; Tab leaves it and Shift+Tab comes back.
    error = walk(Qt::Key_Down, {rowOf(*dialog, 2), rowOf(*dialog, 1)});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The focus started on row 3, and two steps down led over row 2 to row 1. The arrow key has to
    // choose the row as well as focus it.
    QVERIFY(rowOf(*dialog, 1)->isChecked());
    error = walk(Qt::Key_Up, {rowOf(*dialog, 2)});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Button ids match positions in the loaded list, so row 2 shows the text of messages.at(2),
    // which is message 3.
    QTRY_COMPARE(ui.label_msg_text->text(), messages.at(2).content);
    error = walk(Qt::Key_Tab, {ui.label_msg_text});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Shift+Tab from the text returns to the row chosen last, row 2 and not the top one; the next
    // press wraps round to the last stop of the window.
    const QList<QWidget *> detailBack = bottomBar ? QList<QWidget *>{rowOf(*dialog, 2), ui.bottom_close}
                                                  : QList<QWidget *>{rowOf(*dialog, 2), ui.m_pLabelImage};
    error = walk(Qt::Key_Backtab, detailBack);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // None of the keys pressed so far may have closed the window.
    QVERIFY(dialog->isVisible());
}

void tst_WindowAccess::returnOpensTheLink_data()
{
    QTest::addColumn<bool>("picture");
    QTest::newRow("text") << false;
    QTest::newRow("picture") << true;
}

// Gives the text or the picture the focus and checks which keys act on it as a press would.
void tst_WindowAccess::returnOpensTheLink()
{
    QFETCH(bool, picture);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1)}));
    host.server.setFile("/image/1", uitest::pngBytes(QSize(60, 40), Qt::red), "image/png");
    auto dialog = openActiveDialog(host);
    QVERIFY(dialog);
    QTRY_VERIFY(rowOf(*dialog, 0)->isChecked());
    // The two labels have different pointer types, so one side is cast to QWidget for the
    // conditional to have a common type.
    QWidget *widget = picture ? static_cast<QWidget *>(dialog->ui().m_pLabelImage) : dialog->ui().label_msg_text;
    widget->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), widget);
    // Forgets what opening the window reported, since the list compared below must hold the one
    // click and nothing else.
    host.clearAnalytics();

    // Keypad Enter and Space do nothing here either; Return opens the link once.
    typeKey(dialog.get(), Qt::Key_Enter);
    typeKey(dialog.get(), Qt::Key_Space);
    QVERIFY(m_links.opened.isEmpty());
    typeKey(dialog.get(), Qt::Key_Return);
    QCOMPARE(m_links.opened, QList<QUrl>{QUrl(QStringLiteral("https://shop.example/m1"))});
    QCOMPARE(host.analyticsActions(), QStringList{QStringLiteral("detail_click")});
    QVERIFY(dialog->isVisible());
}

void tst_WindowAccess::closeShortcut_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");
    // The close shortcut differs between platforms, and one platform may have several, so the rows
    // come from Qt's own list and each becomes a case of its own.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::Close);
    // With no bindings only the Escape row would be left, and the test would pass without ever
    // trying a shortcut that closes.
    QVERIFY(!bindings.isEmpty());
    for (const QKeySequence &binding : bindings) {
        // Key and modifiers are joined in one number and are split by the modifier mask. Ctrl+W is
        // 0x04000057, which gives the key 0x57 and the modifiers 0x04000000.
        const int combined = binding[0];
        QTest::newRow(qPrintable(binding.toString())) << (combined & ~int(Qt::KeyboardModifierMask))
                                                      << (combined & int(Qt::KeyboardModifierMask)) << true;
    }
    // QDialog rejects itself on Escape by default; this window is expected to stay open.
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
}

void tst_WindowAccess::closeShortcut()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.load({message(host, 1), message(host, 2)}));
    auto dialog = openActiveDialog(host);
    QVERIFY(dialog);
    QTRY_VERIFY(rowOf(*dialog, 1)->isChecked());
    QTRY_COMPARE(QApplication::focusWidget(), rowOf(*dialog, 1));
    // Set up before the key is pressed, so that it also counts a finished() sent while the key is
    // handled.
    QSignalSpy finished(dialog.get(), &QDialog::finished);

    typeKey(dialog.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // A fixed wait instead of a QTRY macro: for Escape the expected count of 0 holds from the
    // start, so a retrying check would pass at once and miss a close that comes a little later.
    QTest::qWait(20);
    QCOMPARE(finished.count(), closes ? 1 : 0);
    QCOMPARE(dialog->isVisible(), !closes);
}

// Scrolls far down a long list, reloads it while the window is open, and checks that the view
// follows the focus to the newly chosen row.
void tst_WindowAccess::focusedRowInViewAfterReload()
{
    UiTestHost host;
    QVERIFY(host.start());
    constexpr int kCount = 40;
    QList<TestMessage> messages;
    for (int id = 1; id <= kCount; ++id)
        messages.append(message(host, id));
    QVERIFY(host.load(messages));
    auto dialog = openActiveDialog(host);
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), kCount - 1);
    QTRY_VERIFY(qobject_cast<CMessageItem *>(QApplication::focusWidget()));
    // The top row is button 39, and 35 steps down lead to button 4, near the end of the list and
    // well past the first screen.
    for (int step = 0; step < kCount - 5; ++step)
        typeKey(dialog.get(), Qt::Key_Down);
    QVERIFY(dialog->ui().scrollArea->verticalScrollBar()->value() > 0);

    // The new titles make the reloaded rows distinguishable: objectNameOf() compares rows by
    // title, so focus left on a row of the old list would fail the check below.
    for (TestMessage &m : messages)
        m.title = QStringLiteral("new ") + m.title;
    QVERIFY(host.load(messages));
    // The new top row is chosen and has the focus: it is where the user can see it.
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), kCount - 1);
    // Looked up after the reload, so that it is the row the group holds now and not a pointer from
    // before.
    CMessageItem *top = rowOf(*dialog, kCount - 1);
    QTRY_COMPARE(objectNameOf(QApplication::focusWidget()), objectNameOf(top));
    // The whole row must lie inside the viewport, not just a part of it. The check is retried
    // because layout and scrolling may settle only after the focus has moved.
    QTRY_VERIFY2(visiblePart(*dialog).contains(top->geometry()),
                 qPrintable(QStringLiteral("%1 not in %2").arg(top->geometry().top()).arg(visiblePart(*dialog).top())));
}

// Creates the QApplication that the widgets need and runs the slots. The class with Q_OBJECT is
// defined in a .cpp file, so moc's output for it has to be included after the class.
QTEST_MAIN(tst_WindowAccess)
#include "tst_windowaccess.moc"
