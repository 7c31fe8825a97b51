/*
 * Checks the widgets of the message window one at a time, without the manager or a modal run, by
 * comparing geometry, properties, signals and rendered pixels with values worked out in the test.
 * The skin is written once before the first test, because pictures and animations are taken from
 * it, and all tests share that one host. Tests that measure a label from makeLabel show its parent
 * and force a paint first, since they expect size and elision to be settled by then. Pixel checks
 * render a widget into an image and compare it with another rendering or with a rectangle derived
 * by hand.
 */
#include <QBuffer>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QTextLayout>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "FakeHost.h"
#include "UiTestHost.h"
#include "messages/STMessageInfo.h"
#include "ui/CMeTipBubble.h"
#include "ui/CMessageItem.h"
#include "ui/CStyleDialog.h"
#include "ui/CStyleWidget.h"
#include "ui/CStyleWidgetTitle.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

namespace {

// Long enough to need more than three lines at the label width, yet no more than twelve. The
// elision rows depend on both bounds.
const QString kLongText = QStringLiteral(
    "The spring sale has started: every plan of the program is half price this week, and each "
    "order comes with a coupon for a friend and a small gift for you, while stocks last.");
constexpr int kLabelWidth = 200;

/// Records the presses that reach it, to see whether a child passed them on.
class PressRecorder : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        QWidget::mousePressEvent(event);
    }
};

// The label starts exactly one line high, so a growth to three lines adds two line spacings. The
// last argument is how many times the label may resize its parent: 0 for never, -1 for no limit.
// The parent owns the label.
ElidedLabel *makeLabel(QWidget *parent, int maxLines, int adjustParent = 0)
{
    auto *label = new ElidedLabel(parent);
    label->setHintWidth(kLabelWidth);
    label->setMaxLines(maxLines);
    label->setAdjustParentCount(adjustParent);
    label->setGeometry(0, 0, kLabelWidth, label->fontMetrics().lineSpacing());
    return label;
}

/// Paints the label once, as a window system expose would.
void paint(QWidget *widget)
{
    // repaint() paints at once but does nothing for a hidden widget, so callers show the window
    // first. The event loop then handles whatever the paint has set off.
    widget->repaint();
    QCoreApplication::processEvents();
}

/// The height of the wrapped text at the label's width, without a line limit.
int textHeight(const QWidget *label, const QString &text)
{
    // The rectangle's height of 1 does not limit the result: the text wraps at the width, and the
    // returned box grows downwards as far as it needs.
    return label->fontMetrics()
        .boundingRect(QRect(0, 0, label->width(), 1), Qt::TextWordWrap | Qt::AlignLeft, text)
        .height();
}

STMessageInfo messageInfo(bool read, bool top)
{
    // Braces clear the remaining fields, so a row built from this record starts without leftovers.
    // The id is always 1, so rows are told apart by position.
    STMessageInfo info{};
    info.id = 1;
    info.title = QStringLiteral("Spring sale");
    info.date_text = QStringLiteral("05/03/24");
    info.is_read = read;
    info.is_top = top;
    return info;
}

/// One line of text drawn at the top left with the widget's font and pen.
class TextLine : public QWidget
{
public:
    TextLine(QWidget *parent, const QString &text)
        : QWidget(parent)
        , m_text(text)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The point is the start of the baseline. Moving down by the ascent puts the top of the
        // line at y 0, where a label's band begins.
        painter.drawText(QPoint(0, painter.fontMetrics().ascent()), m_text);
    }

private:
    QString m_text;
};

// The white fill gives each rendering the same ground, so two images differ only in what the
// widgets draw. Size is part of the comparison too: widgets of unequal size never match.
QImage render(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}


} // namespace

class tst_UiWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void elidedLabelLines_data();
    void elidedLabelLines();
    void elidedLabelCutsTheRest();
    void elidedLabelEllipsisOnLastVisibleLine_data();
    void elidedLabelEllipsisOnLastVisibleLine();
    void elidedLabelReportsChange();
    void elidedLabelAdjustsParent_data();
    void elidedLabelAdjustsParent();
    void elidedLabelKeepsFirstWidth();
    void elidedLabelEmptyTextKeepsSize();
    void elidedLabelPressReachesParent();
    void clickableLabelStates();
    void clickableLabelPaints();
    void clickableLabelPressIsItsOwn();
    void tipBubbleWidth_data();
    void tipBubbleWidth();
    void titleBarTree();
    void titleBarConsumesPress();
    void titleBarCloseButton();
    void styleWidgetSettings();
    void styleDialogWindow();
    void messageItemMarks_data();
    void messageItemMarks();
    void messageItemSelection();
    void messageItemSelectionInAGroup_data();
    void messageItemSelectionInAGroup();
    void messageItemIcon_data();
    void messageItemIcon();
    void messageItemMovie();
    void messageItemTitleTip();

private:
    // Null until initTestCase has run. Most tests never touch it, but those that load the
    // animation need its files.
    mctest::FakeHost *m_host = nullptr;
};

// Runs before the first test. If the skin cannot be written, the failed check here keeps the tests
// from running without their pictures.
void tst_UiWidgets::initTestCase()
{
    m_host = new mctest::FakeHost;
    QVERIFY(m_host->writeSkin());
}

void tst_UiWidgets::cleanupTestCase()
{
    delete m_host;
    m_host = nullptr;
}

// A row is elided when the text needs more lines than it is allowed: the long text is cut at two
// and three lines and fits into twelve.
void tst_UiWidgets::elidedLabelLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<bool>("elided");
    QTest::newRow("one short line") << "Half price" << 3 << false;
    QTest::newRow("long text, three lines") << kLongText << 3 << true;
    QTest::newRow("long text, two lines") << kLongText << 2 << true;
    QTest::newRow("long text, many lines") << kLongText << 12 << false;
}

// The label takes the height of its wrapped text up to the limit, keeps the hinted width and
// reports elision through a getter, a property and a signal, which must all agree.
void tst_UiWidgets::elidedLabelLines()
{
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(bool, elided);
    QWidget parent;
    ElidedLabel *label = makeLabel(&parent, maxLines);
    // Connected before the text is set, so that the first change cannot be missed.
    QSignalSpy changes(label, &ElidedLabel::elisionChanged);
    label->setText(text);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    paint(label);

    const int lineSpacing = label->fontMetrics().lineSpacing();
    // The smaller of the two wins: a text of one line with a limit of three stays one line high,
    // and a longer one stops at the limit.
    QCOMPARE(label->height(), qMin(textHeight(label, text), lineSpacing * maxLines));
    QCOMPARE(label->width(), kLabelWidth);
    QCOMPARE(label->isElided(), elided);
    QCOMPARE(label->property("isElided").toBool(), elided);
    // The label starts out as not elided, so a text that fits is no change and sends nothing.
    QCOMPARE(changes.count(), elided ? 1 : 0);
    if (elided)
        QCOMPARE(changes.at(0).at(0).toBool(), true);
    // Painting the same text again changes nothing and must not send the signal a second time.
    paint(label);
    QCOMPARE(changes.count(), elided ? 1 : 0);
}

void tst_UiWidgets::elidedLabelCutsTheRest()
{
    // Two texts that differ only after the visible part look the same; an ellipsis ends both.
    QWidget parent;
    ElidedLabel *first = makeLabel(&parent, 2);
    ElidedLabel *second = makeLabel(&parent, 2);
    second->move(0, 100);
    first->setText(kLongText);
    // Differs from the first text only at its very end, well past the second line, so the cut has
    // to hide the difference.
    second->setText(kLongText + QStringLiteral(" And there is more to read below."));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    paint(first);
    paint(second);
    QVERIFY(first->isElided());
    QCOMPARE(render(first), render(second));

    // A plain two-line rendering of the visible words without the ellipsis differs.
    ElidedLabel *plain = makeLabel(&parent, 2);
    plain->move(0, 200);
    const QString visible = kLongText.left(kLongText.size() / 2);
    plain->setText(visible);
    paint(plain);
    QVERIFY(render(plain) != render(first));
}

void tst_UiWidgets::elidedLabelEllipsisOnLastVisibleLine_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::newRow("two lines, as the detail text") << 2;
    QTest::newRow("three lines, as a row title") << 3;
    QTest::newRow("four lines") << 4;
}

// Two references are used: an unlimited label for the lines drawn whole, and an ending worked out
// separately with QTextLayout and drawn by a plain widget for the last one.
void tst_UiWidgets::elidedLabelEllipsisOnLastVisibleLine()
{
    QFETCH(int, maxLines);
    // Doubled, so that even a limit of four leaves more than one line over.
    const QString text = kLongText + QLatin1Char(' ') + kLongText;
    QWidget parent;
    ElidedLabel *cut = makeLabel(&parent, maxLines);
    // The same text with room for every line: the lines as they are drawn whole.
    ElidedLabel *whole = makeLabel(&parent, 100);
    whole->move(0, 200);
    cut->setText(text);
    whole->setText(text);
    parent.resize(kLabelWidth, 800);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    paint(cut);
    paint(whole);
    QVERIFY(cut->isElided());
    QVERIFY(!whole->isElided());
    const int lineSpacing = cut->fontMetrics().lineSpacing();
    QCOMPARE(cut->height(), lineSpacing * maxLines);
    // More than one whole line is missing from the cut label, so its last line really has a rest
    // to shorten.
    QVERIFY(whole->height() > cut->height() + lineSpacing);

    const QImage cutImage = render(cut);
    const QImage wholeImage = render(whole);
    auto band = [lineSpacing](const QImage &image, int line) {
        return image.copy(QRect(0, line * lineSpacing, kLabelWidth, lineSpacing));
    };
    // Every line above the last visible one is drawn whole.
    for (int line = 0; line < maxLines - 1; ++line)
        QCOMPARE(band(cutImage, line), band(wholeImage, line));
    // The last visible line is not: it holds the rest of the text cut with an ellipsis.
    const int last = maxLines - 1;
    QVERIFY(band(cutImage, last) != band(wholeImage, last));

    QTextLayout layout(text, cut->font());
    layout.beginLayout();
    int lastStart = 0;
    for (int line = 0; line <= last; ++line) {
        QTextLine textLine = layout.createLine();
        QVERIFY(textLine.isValid());
        // The width decides how much text a line takes, so it must be set before the next line is
        // created, which starts where this one ended.
        textLine.setLineWidth(kLabelWidth);
        lastStart = textLine.textStart();
    }
    layout.endLayout();
    const QFontMetrics metrics(cut->font());
    // Elides all the text from that point on. The words of the last line alone would fit the width
    // and get no ellipsis.
    const QString ending = metrics.elidedText(text.mid(lastStart), Qt::ElideRight, kLabelWidth);
    QVERIFY(ending.endsWith(QChar(0x2026)));
    // The ending drawn as one line of text by a plain widget beside the label.
    TextLine expected(&parent, ending);
    expected.setFont(cut->font());
    expected.setGeometry(0, 600, kLabelWidth, lineSpacing);
    expected.show();
    QCOMPARE(band(cutImage, last), render(&expected));
}

// The signal goes out in both directions: true when a long text gets cut, false when a short one
// replaces it.
void tst_UiWidgets::elidedLabelReportsChange()
{
    QWidget parent;
    ElidedLabel *label = makeLabel(&parent, 2);
    QSignalSpy changes(label, &ElidedLabel::elisionChanged);
    label->setText(kLongText);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    paint(label);
    QCOMPARE(changes.count(), 1);
    label->setText(QStringLiteral("Short"));
    paint(label);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
    QVERIFY(!label->isElided());
}

// The count is a budget of adjustments: with 1, growing for the first text uses it up and the
// later shrinking leaves the parent alone.
void tst_UiWidgets::elidedLabelAdjustsParent_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    QTest::newRow("never") << 0 << false << false;
    QTest::newRow("first adjustment only") << 1 << true << false;
    QTest::newRow("every adjustment") << -1 << true << true;
}

// The parent changes by as much as the label does. With a line spacing of 16 it grows from 100 to
// 132 for three lines, and a following line of height 16 brings it back to 132 + 16 - 48 = 100.
void tst_UiWidgets::elidedLabelAdjustsParent()
{
    QFETCH(int, count);
    QFETCH(bool, first);
    QFETCH(bool, second);
    // The adjusted parent is a child of this window and not a window itself, so no window manager
    // has a say in its height.
    QWidget window;
    auto *parent = new QWidget(&window);
    parent->setGeometry(0, 0, 300, 100);
    ElidedLabel *label = makeLabel(parent, 3, count);
    const int lineSpacing = label->fontMetrics().lineSpacing();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    label->setText(kLongText);
    paint(label);
    QCOMPARE(label->height(), 3 * lineSpacing);
    QCOMPARE(parent->height(), first ? 100 + 2 * lineSpacing : 100);

    const int before = parent->height();
    const QString oneLine = QStringLiteral("One line");
    label->setText(oneLine);
    paint(label);
    const int oneLineHeight = textHeight(label, oneLine);
    // Makes sure that the short text really takes one line in the font in use, since the sums
    // below rest on that.
    QVERIFY(oneLineHeight < 2 * lineSpacing);
    QCOMPARE(label->height(), oneLineHeight);
    QCOMPARE(parent->height(), second ? before + oneLineHeight - 3 * lineSpacing : before);
}

// The hinted width is applied once and then kept, with the property recording that it happened. A
// later hint of 500 therefore has no effect, even with a text that could use the room.
void tst_UiWidgets::elidedLabelKeepsFirstWidth()
{
    QWidget parent;
    ElidedLabel *label = makeLabel(&parent, 3);
    label->setText(QStringLiteral("Short"));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    paint(label);
    QCOMPARE(label->width(), kLabelWidth);
    QVERIFY(label->property("width_changed").toBool());
    label->setHintWidth(500);
    label->setText(kLongText);
    paint(label);
    QCOMPARE(label->width(), kLabelWidth);
}

void tst_UiWidgets::elidedLabelEmptyTextKeepsSize()
{
    QWidget parent;
    parent.resize(300, 100);
    ElidedLabel *label = makeLabel(&parent, 3, -1);
    // Replaces the growth by difference: the parent's 300 by 100 start no longer matters, and with
    // a line spacing of 16 three lines give 50 + 48 = 98.
    label->setProperty("base_height", 50);
    label->setText(kLongText);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    paint(label);
    const int lineSpacing = label->fontMetrics().lineSpacing();
    QCOMPARE(label->height(), 3 * lineSpacing);
    // With "base_height" the parent becomes that plus the label.
    QCOMPARE(parent.height(), 50 + 3 * lineSpacing);

    // An empty text leaves both heights as they were instead of shrinking them to nothing, even
    // after a paint.
    label->setText(QString());
    paint(label);
    QCOMPARE(label->height(), 3 * lineSpacing);
    QCOMPARE(parent.height(), 50 + 3 * lineSpacing);
    // The adjustment waits for the next text.
    label->setText(QStringLiteral("One line"));
    paint(label);
    const int oneLineHeight = textHeight(label, QStringLiteral("One line"));
    QCOMPARE(label->height(), oneLineHeight);
    QCOMPARE(parent.height(), 50 + oneLineHeight);
}

// The press does two things: it sends the label's own signal and still reaches the parent.
// ClickableLabel, tested further down, keeps the press to itself.
void tst_UiWidgets::elidedLabelPressReachesParent()
{
    PressRecorder parent;
    ElidedLabel *label = makeLabel(&parent, 2);
    label->setText(QStringLiteral("Press me"));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clicked(label, &ElidedLabel::signalClicked);
    QTest::mousePress(label, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(parent.presses, 1);
}

// Walks one label through loading, failed, picture and animation, and checks that entering one
// state undoes the one before: the loading movie stops and the failed flag clears.
void tst_UiWidgets::clickableLabelStates()
{
    RQUI::ClickableLabel label;
    label.resize(120, 80);
    // A plain QWidget subclass needs this attribute for a style sheet background to be drawn.
    QVERIFY(label.testAttribute(Qt::WA_StyledBackground));
    QCOMPARE(label.alignment(), Qt::AlignCenter);
    // Valid only because the skin is already on disk. The label owns this movie, unlike the one
    // passed to SetMovie.
    QVERIFY(label.loadingMovie()->isValid());
    QCOMPARE(label.loadingMovie()->parent(), &label);

    label.showLoading();
    QVERIFY(label.isLoading());
    QVERIFY(!label.hasScaledContents());
    QVERIFY(!label.isFailed());

    label.showFailed();
    QVERIFY(label.isFailed());
    QVERIFY(!label.movie());
    QCOMPARE(label.loadingMovie()->state(), QMovie::NotRunning);

    // The pixmap's content is left undefined on purpose of the check: only whether a picture is
    // set matters here.
    label.setImage(QPixmap(10, 10));
    QVERIFY(!label.isFailed());
    QVERIFY(!label.image().isNull());

    // The movie reads from the buffer while it plays, and the buffer from these bytes. Declared in
    // this order, they are destroyed the other way round, with the movie first.
    QByteArray gif = uitest::gifBytes(*m_host);
    QVERIFY(!gif.isEmpty());
    QBuffer buffer(&gif);
    QMovie movie(&buffer, "gif");
    // A still picture hides an animation; the window clears it first.
    label.setImage(QPixmap());
    label.showLoading();
    label.SetMovie(&movie);
    QCOMPARE(label.movie(), &movie);
    QCOMPARE(movie.state(), QMovie::Running);
    QVERIFY(label.hasScaledContents());
    QCOMPARE(label.loadingMovie()->state(), QMovie::NotRunning);
    // The label keeps its size, and the square frames fit it, centred.
    const QImage frame = movie.currentImage();
    // The middle pixel of the frame supplies the colour to look for. Square frames in a 120 by 80
    // label scale to 80 by 80, which leaves (120 - 80) / 2 = 20 on either side.
    QCOMPARE(uitest::paintedRect(&label, frame.pixelColor(frame.width() / 2, frame.height() / 2)), QRectF(20, 0, 80, 80));
    QCOMPARE(label.size(), QSize(120, 80));
}

void tst_UiWidgets::clickableLabelPaints()
{
    RQUI::ClickableLabel label;
    label.resize(100, 60);
    // Taken before anything is shown, so that later images can be tested for spots that stayed
    // unpainted.
    const QImage blank = render(&label);
    // The skin's failed picture is a red 16 x 16 square, drawn unscaled in the centre.
    label.showFailed();
    QImage image = render(&label);
    QCOMPARE(QColor(image.pixel(50, 30)).red(), 0xd0);
    // A 16 pixel square centred in 100 by 60 covers x 42 to 57 and y 22 to 37. This pixel lies
    // just outside its corner, so it would change if the picture were scaled up.
    QCOMPARE(image.pixel(41, 21), blank.pixel(41, 21));
    QCOMPARE(image.pixel(2, 2), blank.pixel(2, 2));

    // A picture fits the label keeping its aspect ratio, centred, and hides the failed picture.
    QPixmap blue(10, 10);
    blue.fill(Qt::blue);
    label.setImage(blue);
    // Unlike the failed picture, this one is enlarged: 10 by 10 grows to the full height of 60,
    // with (100 - 60) / 2 = 20 left free on each side. The two pixels below lie in those margins.
    QCOMPARE(uitest::paintedRect(&label, Qt::blue), QRectF(20, 0, 60, 60));
    image = render(&label);
    QCOMPARE(image.pixel(10, 30), blank.pixel(10, 30));
    QCOMPARE(image.pixel(90, 30), blank.pixel(90, 30));
}

// Two presses with one release between them give two signals, so the label answers to the press
// and does not wait for the release.
void tst_UiWidgets::clickableLabelPressIsItsOwn()
{
    PressRecorder parent;
    auto *label = new RQUI::ClickableLabel(&parent);
    label->resize(50, 50);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clicked(label, &RQUI::ClickableLabel::clicked);
    QTest::mousePress(label, Qt::LeftButton);
    QTest::mouseRelease(label, Qt::LeftButton);
    QTest::mousePress(label, Qt::LeftButton);
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(parent.presses, 0);
}

void tst_UiWidgets::tipBubbleWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("short") << "Half price" << false;
    QTest::newRow("long") << kLongText << true;
}

// A text that fits gets a label as wide as itself, and a longer one wraps within the maximum
// width. The limit is set before the text, since the label's width is worked out from it.
void tst_UiWidgets::tipBubbleWidth()
{
    QFETCH(QString, text);
    QFETCH(bool, wraps);
    CMeTipBubble bubble(nullptr, QStringLiteral("tipbubble"));
    QCOMPARE(bubble.objectName(), QStringLiteral("tipbubble"));
    QCOMPARE(bubble.textLabel()->objectName(), QStringLiteral("label_text"));
    QCOMPARE(bubble.contentsMargins(), QMargins(5, 5, 5, 5));
    QCOMPARE(bubble.textLabel()->minimumWidth(), 34);
    bubble.setMaximumWidth(250);
    bubble.SetText(text);
    bubble.show();
    QVERIFY(bubble.widthFixed());
    QCOMPARE(bubble.textLabel()->wordWrap(), wraps);
    const int textWidth = bubble.textLabel()->fontMetrics().horizontalAdvance(text);
    if (wraps) {
        // The maximum of 250 less the margins of 5 on both sides.
        QCOMPARE(bubble.textLabel()->width(), 240);
        QVERIFY(bubble.textLabel()->height() > bubble.textLabel()->fontMetrics().lineSpacing());
    } else {
        // The minimum follows the text and replaces the initial 34.
        QCOMPARE(bubble.textLabel()->minimumWidth(), textWidth);
    }
    QVERIFY(bubble.width() <= 250);
}

// Object names are checked because style sheets select widgets by them, so changing one would
// quietly drop its styling.
void tst_UiWidgets::titleBarTree()
{
    CStyleWidgetTitle title;
    QCOMPARE(title.objectName(), QStringLiteral("widgetTitle"));
    QCOMPARE(title.titleLabel()->objectName(), QStringLiteral("label_title"));
    QVERIFY(title.closeButton()->objectName().isEmpty());
    // The bar itself is never shown here, so isVisible() would be false in any case. isVisibleTo
    // asks whether the button would appear along with the bar.
    QVERIFY(!title.closeButton()->isVisibleTo(&title));
    QCOMPARE(title.closeButton()->focusPolicy(), Qt::NoFocus);
    QLayout *layout = title.layout();
    // Only the label is in the layout. The close button stays outside it even when shown, so it
    // cannot push the title off centre.
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), title.titleLabel());
    QCOMPARE(layout->itemAt(0)->alignment(), Qt::AlignCenter);
    QCOMPARE(layout->spacing(), 6);
    title.setText(QString());
    QCOMPARE(layout->contentsMargins(), QMargins(15, 0, 15, 0));
    QVERIFY(title.titleLabel()->text().isEmpty());
    title.setText(QStringLiteral("Message Center"));
    QCOMPARE(title.titleLabel()->text(), QStringLiteral("Message Center"));

    title.ShowCloseButton();
    QVERIFY(title.closeButton()->isVisibleTo(&title));
    QCOMPARE(layout->count(), 1);
    title.HideCloseButton();
    QVERIFY(!title.closeButton()->isVisibleTo(&title));
}

// Neither press nor release may travel on to the window behind the bar.
void tst_UiWidgets::titleBarConsumesPress()
{
    PressRecorder window;
    auto *title = new CStyleWidgetTitle(&window);
    title->resize(200, 35);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(100, 10));
    QCOMPARE(window.presses, 0);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(100, 10), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Mouse events start out as accepted, so the flag is cleared first. Finding it set afterwards
    // proves that the bar accepted the release itself.
    release.ignore();
    QApplication::sendEvent(title, &release);
    QVERIFY(release.isAccepted());
}

void tst_UiWidgets::titleBarCloseButton()
{
    QWidget window;
    auto *title = new CStyleWidgetTitle(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool closedFirst = false;
    int emitted = 0;
    // Notes whether the window is already hidden at the moment the signal arrives: a listener may
    // count on the window being closed by then.
    connect(title, &CStyleWidgetTitle::signalCilckClose, this, [&] {
        ++emitted;
        closedFirst = !window.isVisible();
    });
    title->ShowCloseButton();
    QTest::mouseClick(title->closeButton(), Qt::LeftButton);
    QCOMPARE(emitted, 1);
    QVERIFY(closedFirst);
}

void tst_UiWidgets::styleWidgetSettings()
{
    CStyleWidget widget;
    QVERIFY(!widget.mouseDragEnabled());
    // The available geometry leaves out areas reserved by the desktop, such as a task bar, so
    // these can be smaller than the full screen.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(widget.screenWidth(), available.width());
    QCOMPARE(widget.screenHeight(), available.height());
    widget.setEnabledMouseDrag(&widget, true);
    QVERIFY(widget.mouseDragEnabled());
    // Only the path is kept and returned. The check does not need a picture to exist there.
    widget.setBackgroundImage(QStringLiteral("/tmp/x.png"));
    QCOMPARE(widget.backgroundImage(), QStringLiteral("/tmp/x.png"));
    // Calling it again on a finished widget must leave the screen size as it was.
    widget.initData();
    QCOMPARE(widget.screenWidth(), available.width());
}

void tst_UiWidgets::styleDialogWindow()
{
    CStyleDialog dialog;
    QVERIFY(dialog.isWindow());
    QVERIFY(dialog.testAttribute(Qt::WA_DontCreateNativeAncestors));
    // The native window exists as soon as the dialog is constructed, before it is first shown.
    QVERIFY(dialog.testAttribute(Qt::WA_WState_Created));
    const Qt::WindowFlags flags = dialog.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    // This hint switches off the default window decorations, so title and close button have to be
    // asked for by their own flags.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));

    // The title bar treatment switches resizing off once the window is shown.
    dialog.resize(333, 222);
    // Resizing is still possible at this point, so the fixed size found below comes from showing
    // the window. It is the size the dialog had then, 333 by 222.
    QVERIFY(dialog.maximumSize() != dialog.minimumSize());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.minimumSize(), QSize(333, 222));
    QCOMPARE(dialog.maximumSize(), QSize(333, 222));
}

void tst_UiWidgets::messageItemMarks_data()
{
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("top");
    QTest::newRow("unread") << false << false;
    QTest::newRow("read") << true << false;
    QTest::newRow("top, unread") << false << true;
}

// Checks a new row's names, sizes and texts, and that the unread mark is shown for an unread
// message only, whether or not the message is a top one.
void tst_UiWidgets::messageItemMarks()
{
    QFETCH(bool, read);
    QFETCH(bool, top);
    QWidget window;
    auto *row = new CMessageItem(messageInfo(read, top), &window);
    QCOMPARE(row->objectName(), QStringLiteral("CMessageItem"));
    QVERIFY(row->isCheckable());
    QCOMPARE(row->minimumWidth(), 270);
    QCOMPARE(row->maximumWidth(), 276);
    QVERIFY(row->testAttribute(Qt::WA_StyledBackground));
    QCOMPARE(row->markLabel()->objectName(), QStringLiteral("labelMark"));
    QCOMPARE(row->topLabel()->objectName(), QStringLiteral("labelMessageTop"));
    QCOMPARE(row->markLabel()->isVisibleTo(row), !read);
    QCOMPARE(row->topLabel()->isVisibleTo(row), top);
    QCOMPARE(row->property("is_top").toBool(), top);
    QCOMPARE(row->ui().m_pLabelTitle->text(), QStringLiteral("Spring sale"));
    QCOMPARE(row->ui().m_pLabelDate->text(), QStringLiteral("05/03/24"));
    QCOMPARE(row->ui().m_pLabelIcon->size(), QSize(40, 40));
    QVERIFY(row->ui().m_pLabelIcon->hasScaledContents());

    // The first call updates the row's own copy of the record and hides the mark.
    row->SetReaded();
    QVERIFY(row->messageInfo().is_read);
    QVERIFY(!row->markLabel()->isVisibleTo(row));
    // The mark is brought back by hand to make the next call observable: on a row already read,
    // SetReaded leaves the mark untouched.
    row->markLabel()->show();
    row->SetReaded();
    QVERIFY(row->markLabel()->isVisibleTo(row));
}

// The title carries the choice in a dynamic property, which follows the checked state both ways.
// Before the first change it reads as false.
void tst_UiWidgets::messageItemSelection()
{
    QWidget window;
    auto *row = new CMessageItem(messageInfo(false, false), &window);
    ElidedLabel *title = row->ui().m_pLabelTitle;
    QVERIFY(!title->property("select").toBool());
    row->setChecked(true);
    QCOMPARE(title->property("select").toBool(), true);
    row->setChecked(false);
    QCOMPARE(title->property("select").toBool(), false);
}

void tst_UiWidgets::messageItemSelectionInAGroup_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click") << "click";
    QTest::newRow("animated click") << "animate";
    QTest::newRow("mouse") << "mouse";
    QTest::newRow("checked by the program") << "program";
}

// Clicks and setChecked() reach a button by different routes, and only the former send clicked().
// The title must therefore follow the checked state itself, also on the row that the group
// unchecks.
void tst_UiWidgets::messageItemSelectionInAGroup()
{
    // The title shows the choice however it moves between the rows of an exclusive group.
    QFETCH(QString, how);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // A button group is exclusive by default, so checking one row unchecks the previous one
    // without any call on that row.
    QButtonGroup group;
    QList<CMessageItem *> rows;
    for (int i = 0; i < 3; ++i) {
        rows.append(new CMessageItem(messageInfo(false, false), &window));
        layout->addWidget(rows.last());
        group.addButton(rows.last(), i);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto choose = [&how](CMessageItem *row) {
        if (how == QLatin1String("click"))
            row->click();
        else if (how == QLatin1String("animate"))
            row->animateClick(1);
        else if (how == QLatin1String("mouse"))
            QTest::mouseClick(row, Qt::LeftButton);
        else
            row->setChecked(true);
    };
    const auto selected = [&rows] {
        QList<bool> titles;
        for (const CMessageItem *row : rows)
            titles.append(row->ui().m_pLabelTitle->property("select").toBool());
        return titles;
    };
    choose(rows.at(0));
    // Retried until it holds, because the animated click takes effect later, through the event
    // loop.
    QTRY_COMPARE(selected(), (QList<bool>{true, false, false}));
    choose(rows.at(2));
    QTRY_COMPARE(selected(), (QList<bool>{false, false, true}));
    // The chosen row chosen again stays chosen.
    choose(rows.at(2));
    // The expected state is already in place before this choice, so retrying would pass at once.
    // The pause gives an animated click time to finish first.
    QTest::qWait(20);
    QCOMPARE(selected(), (QList<bool>{false, false, true}));
    QCOMPARE(group.checkedId(), 2);
}

// The box is 40 by 40. 80 by 40 halves to 40 by 20 with 10 free above and below, 30 by 120 shrinks
// to 10 by 40 with 15 at each side, and 20 by 20 is not enlarged but centred with 10 all round.
void tst_UiWidgets::messageItemIcon_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QRectF>("painted");
    QTest::newRow("wide, scaled down") << QSize(80, 40) << QRectF(0, 10, 40, 20);
    QTest::newRow("tall, scaled down") << QSize(30, 120) << QRectF(15, 0, 10, 40);
    QTest::newRow("small, kept") << QSize(20, 20) << QRectF(10, 10, 20, 20);
}

void tst_UiWidgets::messageItemIcon()
{
    QFETCH(QSize, source);
    QFETCH(QRectF, painted);
    QWidget window;
    auto *row = new CMessageItem(messageInfo(false, false), &window);
    QPixmap picture;
    picture.loadFromData(uitest::pngBytes(source, Qt::red));
    row->SetIcon(picture);
    QLabel *icon = row->ui().m_pLabelIcon;
    QCOMPARE(uitest::paintedRect(icon, Qt::red), painted);
    // The label gets its whole box at the screen's pixel ratio, so it draws pixel for pixel.
    const QPixmap shown = icon->pixmap(Qt::ReturnByValue);
    QCOMPARE(shown.devicePixelRatio(), icon->devicePixelRatioF());
    // The pixmap covers the full box, free margins included, even for a small picture. At a pixel
    // ratio of 2 that makes 80 by 80 pixels.
    QCOMPARE(shown.size(), QSize(40, 40) * icon->devicePixelRatioF());
}

// Both rows play the same movie, so neither may delete or adopt it. The missing parent at the end
// shows that ownership stays with the caller, who must keep the movie alive.
void tst_UiWidgets::messageItemMovie()
{
    QWidget window;
    auto *row = new CMessageItem(messageInfo(false, false), &window);
    auto *other = new CMessageItem(messageInfo(false, false), &window);
    QByteArray gif = uitest::gifBytes(*m_host);
    QVERIFY(!gif.isEmpty());
    QBuffer buffer(&gif);
    QMovie movie(&buffer, "gif");
    row->SetMovie(&movie);
    other->SetMovie(&movie);
    // Rows showing one icon share its movie; they do not own it.
    QCOMPARE(row->ui().m_pLabelIcon->movie(), &movie);
    QCOMPARE(other->ui().m_pLabelIcon->movie(), &movie);
    QCOMPARE(movie.state(), QMovie::Running);
    QCOMPARE(movie.parent(), nullptr);
}

void tst_UiWidgets::messageItemTitleTip()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    STMessageInfo info = messageInfo(false, false);
    info.title = kLongText;
    auto *row = new CMessageItem(info, &window);
    // The layout gives the row its real width, which the title needs to wrap and be cut.
    layout->addWidget(row);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ElidedLabel *title = row->ui().m_pLabelTitle;
    // No paint is forced here: the title gets elided by the window's own painting, so the test
    // waits for it.
    QTRY_VERIFY(title->isElided());
    // The full text is kept in a property of the title, so what the cut hides can still be shown
    // as a tip.
    QCOMPARE(title->property("ToolTip").toString(), kLongText);
    // A row title is limited to three lines.
    QCOMPARE(title->height(), 3 * title->fontMetrics().lineSpacing());
}

QTEST_MAIN(tst_UiWidgets)
#include "tst_uiwidgets.moc"
