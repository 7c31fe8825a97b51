// The rows of the message list once the list places them itself: where they go, and what
// scrolling through them costs the list's box and the repaints.

#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QWheelEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include "UiTestHost.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMessageItem.h"
#include "ui/CMessageListLayout.h"

using uitest::TestMessage;
using uitest::UiTestHost;

namespace {
constexpr int kTimeoutMs = 120000;

/// Titles of one to several lines, so that rows differ in height.
QString titleOf(int id, int words)
{
    QStringList text;
    for (int i = 0; i < words; ++i)
        text.append(QStringLiteral("word%1").arg(id));
    return text.join(QLatin1Char(' '));
}

/// Counts the events of one kind that the objects it watches receive and that counts() takes.
class EventTally : public QObject
{
public:
    using Counts = std::function<bool(QObject *watched)>;
    explicit EventTally(QEvent::Type type, Counts counts = {}) : m_type(type), m_counts(std::move(counts)) {}
    void watch(QObject *object) { object->installEventFilter(this); }
    /// The row and each widget in it.
    void watchRow(QWidget *row)
    {
        watch(row);
        for (QWidget *child : row->findChildren<QWidget *>())
            watch(child);
    }
    int of(const QObject *watched) const { return m_seen.value(watched); }
    int total() const
    {
        int sum = 0;
        for (int count : m_seen)
            sum += count;
        return sum;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == m_type && (!m_counts || m_counts(watched)))
            ++m_seen[watched];
        return false;
    }

private:
    QEvent::Type m_type;
    Counts m_counts;
    QHash<const QObject *, int> m_seen;
};

/// A shown window with count messages, every row built and placed by the list.
std::unique_ptr<CAdvPushDialog> openLongList(UiTestHost &host, int count, int longEvery)
{
    QList<TestMessage> messages;
    for (int id = 1; id <= count; ++id) {
        TestMessage m = host.message(id);
        m.title = titleOf(id, longEvery > 0 && id % longEvery == 0 ? 12 : 1);
        m.top = id % 17 == 0;
        messages.append(m);
    }
    if (!host.load(messages))
        return nullptr;
    auto dialog = std::make_unique<CAdvPushDialog>(&host.manager, QPoint(), nullptr);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return nullptr;
    const auto *layout = dialog->ui().m_pListLayout;
    if (!QTest::qWaitFor([&] { return dialog->buttonGroup().buttons().size() == count && layout->rowsPlacedElsewhere(); },
                         kTimeoutMs))
        return nullptr;
    QTest::qWait(50);
    return dialog;
}

QList<QRect> rowGeometries(const CAdvPushDialog &dialog)
{
    QList<QRect> geometries;
    const QLayout *layout = dialog.ui().m_pListLayout;
    for (int i = 0; i + 1 < layout->count(); ++i)
        geometries.append(layout->itemAt(i)->widget()->geometry());
    return geometries;
}
} // namespace

class tst_MessageRowList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placedWhereTheBoxPlacesThem_data();
    void placedWhereTheBoxPlacesThem();
    void scrollingLeavesTheBoxAlone_data();
    void scrollingLeavesTheBoxAlone();
    void arrowsFromAFocusedRowScrolledAway_data();
    void arrowsFromAFocusedRowScrolledAway();
};

void tst_MessageRowList::placedWhereTheBoxPlacesThem_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("longEvery");
    QTest::newRow("40 rows of one line") << 40 << 0;
    QTest::newRow("40 rows, every third elided over lines") << 40 << 3;
    QTest::newRow("300 rows, every seventh elided over lines") << 300 << 7;
}

void tst_MessageRowList::placedWhereTheBoxPlacesThem()
{
    QFETCH(int, count);
    QFETCH(int, longEvery);
    UiTestHost host;
    QVERIFY(host.start());
    auto dialog = openLongList(host, count, longEvery);
    QVERIFY(dialog);
    // Every row is shown once, so that each has fitted its title as it does when painted.
    QScrollBar *bar = dialog->ui().scrollArea->verticalScrollBar();
    for (int value = 0; value < bar->maximum(); value += bar->pageStep()) {
        bar->setValue(value);
        QTest::qWait(1);
    }
    bar->setValue(0);
    QTest::qWait(20);
    const QList<QRect> placed = rowGeometries(*dialog);

    // The box lays out the same rows itself: nothing moves.
    CMessageListLayout *layout = dialog->ui().m_pListLayout;
    const QRect rect = layout->geometry();
    QVERIFY(!rect.isEmpty());
    layout->layOutRowsAgain();
    layout->setGeometry(rect);
    const QList<QRect> laidOut = rowGeometries(*dialog);
    QCOMPARE(placed.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(placed.at(i), laidOut.at(i));
    // And the list is as tall as the box would make it.
    QCOMPARE(dialog->ui().scrollAreaWidgetContents->height(), layout->totalMinimumSize().height());
}

void tst_MessageRowList::scrollingLeavesTheBoxAlone_data()
{
    QTest::addColumn<QString>("scrolling");
    QTest::newRow("page by page to the end") << "pages";
    QTest::newRow("the wheel, a notch at a time") << "wheel";
    QTest::newRow("choosing rows far apart") << "choosing";
}

void tst_MessageRowList::scrollingLeavesTheBoxAlone()
{
    QFETCH(QString, scrolling);
    UiTestHost host;
    QVERIFY(host.start());
    constexpr int kCount = 600;
    auto dialog = openLongList(host, kCount, 5);
    QVERIFY(dialog);
    QScrollArea *area = dialog->ui().scrollArea;
    QWidget *viewport = area->viewport();
    QScrollBar *bar = area->verticalScrollBar();
    const QList<QAbstractButton *> rows = dialog->buttonGroup().buttons();
    const auto inView = [viewport](const QWidget *widget) {
        return QRect(widget->mapTo(viewport, QPoint()), widget->size()).intersects(viewport->rect());
    };
    EventTally requests(QEvent::LayoutRequest);
    requests.watch(dialog->ui().scrollAreaWidgetContents);
    // A shown widget asks to be repainted at the next turn of the event loop: counted when the
    // widget is out of view then. And the paints of each widget.
    EventTally outOfViewRepaints(QEvent::UpdateLater, [&](QObject *watched) { return !inView(static_cast<QWidget *>(watched)); });
    EventTally paints(QEvent::Paint);
    // Those in view now were painted with the window; scrolling moves what is painted.
    QSet<const QAbstractButton *> painted;
    for (QAbstractButton *row : rows) {
        outOfViewRepaints.watchRow(row);
        paints.watch(row);
        if (row->isVisible() && inView(row))
            painted.insert(row);
    }
    QVERIFY(!painted.isEmpty());
    const auto everyRowInViewPainted = [&] {
        for (const QAbstractButton *row : rows) {
            if (row->isVisible() && inView(row) && !painted.contains(row) && paints.of(row) == 0)
                return false;
        }
        return true;
    };
    if (scrolling == QLatin1String("choosing")) {
        for (int at : {kCount - 1, 0, kCount / 2, kCount / 3, kCount - 2}) {
            area->ensureWidgetVisible(rows.at(at));
            rows.at(at)->click();
            QTest::qWait(1);
            QVERIFY(rows.at(at)->isVisible());
            QVERIFY(rows.at(at)->isChecked());
            QVERIFY(everyRowInViewPainted());
        }
    } else {
        for (int step = 0; step < 5000 && bar->value() < bar->maximum(); ++step) {
            if (scrolling == QLatin1String("pages")) {
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            } else {
                const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
                QWheelEvent wheel(at, QPointF(viewport->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(viewport, &wheel);
            }
            QTest::qWait(1);
            QVERIFY2(everyRowInViewPainted(), qPrintable(QString::number(bar->value())));
        }
        QCOMPARE(bar->value(), bar->maximum());
    }
    // Rows shown and hidden on the way never made the box pass over all of them.
    QCOMPARE(requests.total(), 0);
    // Nor, scrolled through, asked for a repaint while out of view: each such request costs a
    // search through all the rows and a paint pass. (A row chosen is shown in view, and its
    // choice may scroll it a little further.)
    if (scrolling != QLatin1String("choosing"))
        QCOMPARE(outOfViewRepaints.total(), 0);
}

void tst_MessageRowList::arrowsFromAFocusedRowScrolledAway_data()
{
    QTest::addColumn<bool>("fromTop");
    QTest::addColumn<int>("key");
    QTest::newRow("down from the top row") << true << int(Qt::Key_Down);
    QTest::newRow("up from the bottom row") << false << int(Qt::Key_Up);
}

void tst_MessageRowList::arrowsFromAFocusedRowScrolledAway()
{
    QFETCH(bool, fromTop);
    QFETCH(int, key);
    UiTestHost host;
    QVERIFY(host.start());
    constexpr int kCount = 300;
    auto dialog = openLongList(host, kCount, 0);
    QVERIFY(dialog);
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    const QLayout *layout = dialog->ui().m_pListLayout;
    const int from = fromTop ? 0 : kCount - 1;
    const int to = fromTop ? 1 : kCount - 2;
    auto *row = qobject_cast<QAbstractButton *>(layout->itemAt(from)->widget());
    auto *next = qobject_cast<QAbstractButton *>(layout->itemAt(to)->widget());
    dialog->ui().scrollArea->ensureWidgetVisible(row);
    QTRY_VERIFY(row->isVisible());
    row->click();
    row->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(row->hasFocus() && row->isChecked());
    // The wheel takes the view to the middle of the list; the focused row stays where it is.
    QScrollBar *bar = dialog->ui().scrollArea->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QTRY_VERIFY(next->isHidden());
    QTest::keyClick(row, Qt::Key(key));
    // The keys move to the row beside the focused one, as in any list, and bring it into view.
    QCOMPARE(QApplication::focusWidget(), next);
    QVERIFY(next->isChecked());
    const QWidget *viewport = dialog->ui().scrollArea->viewport();
    const QRect seen(next->mapTo(viewport, QPoint()), next->size());
    QVERIFY2(viewport->rect().contains(seen), qPrintable(QString::number(bar->value())));
}

QTEST_MAIN(tst_MessageRowList)
#include "tst_messagerowlist.moc"
