// The message center window under the kit's default style sheet, as a reader with low
// vision meets it: the contrast of every colour pair the sheet sets, a focus frame and a
// chosen row that show without colour alone, and texts that follow a larger application font.

#include <cmath>
#include <memory>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include "UiTestHost.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMeTipBubble.h"
#include "ui/CMessageItem.h"
#include "ui/CStyleWidgetTitle.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

using uitest::TestMessage;
using uitest::UiTestHost;

namespace {

// WCAG asks for 4.5:1 for normal-sized text and 3:1 for marks and frames that carry meaning
// without being text.
constexpr double kTextContrast = 4.5;
constexpr double kIndicatorContrast = 3.0;
// Widgets whose own background is a mark, not a ground for text.
const QSet<QString> kIndicatorNames{QStringLiteral("labelMark"), QStringLiteral("labelMessageTop")};

/// One compound of a selector: Type#name[attribute="value"]:state::part.
struct Compound
{
    // An empty type or name matches any widget.
    QString type;
    QString name;
    // States stay in the order the sheet writes them, without their colons. They do not limit
    // matching; callers read them to tell a plain rule from a state rule.
    QStringList states;
    QString part;
};

// One selector with the declarations of its rule set. hasState() and isPart() read the last
// compound, the one for the styled widget itself, so compounds must not be empty.
struct Rule
{
    QString selector;
    QList<Compound> compounds; // outermost first
    QMap<QString, QString> declarations;

    bool hasState() const { return !compounds.last().states.isEmpty(); }
    bool isPart() const { return !compounds.last().part.isEmpty(); }
};

// Takes the part out first, because its double colon would otherwise split into an empty state.
// "QScrollBar::handle:vertical:hover" gives the part "handle" and leaves
// "QScrollBar:vertical:hover", which splits into the type and the states "vertical" and "hover".
Compound parseCompound(QString text)
{
    Compound compound;
    const int part = text.indexOf(QLatin1String("::"));
    if (part >= 0) {
        compound.part = text.mid(part + 2).section(QLatin1Char(':'), 0, 0);
        text = text.left(part) + text.mid(part + 2 + compound.part.size());
    }
    // Attribute conditions are dropped, so a rule counts for its widget whatever value the
    // attribute has at the moment.
    text.remove(QRegularExpression(QStringLiteral("\\[[^\\]]*\\]")));
    const QStringList states = text.split(QLatin1Char(':'));
    compound.states = states.mid(1);
    const QString head = states.first();
    // Style sheets write the :: of a namespaced class as two dashes. QObject::inherits() needs the
    // real class name, so it is put back here, after the search for a part is over.
    compound.type = head.section(QLatin1Char('#'), 0, 0).replace(QLatin1String("--"), QLatin1String("::"));
    compound.name = head.section(QLatin1Char('#'), 1);
    return compound;
}

/// The rules of a style sheet, one per selector of each rule set.
QList<Rule> parseSheet(QString text)
{
    // Comments go first, since a brace, comma or semicolon inside one would be taken for syntax.
    // The match is non-greedy, so that it ends at the nearest comment end and keeps the rules
    // between two comments.
    text.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    QList<Rule> rules;
    const QRegularExpression block(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    auto blocks = block.globalMatch(text);
    while (blocks.hasNext()) {
        const QRegularExpressionMatch match = blocks.next();
        QMap<QString, QString> declarations;
        for (const QString &declaration : match.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // The first colon ends the property name, so a value may hold more of them. Fragments
            // without a name, such as the white space after the last semicolon, are skipped. A
            // property set twice keeps its later value.
            const int colon = declaration.indexOf(QLatin1Char(':'));
            if (colon > 0)
                declarations.insert(declaration.left(colon).trimmed(), declaration.mid(colon + 1).simplified());
        }
        // A rule set with the selectors "A, B#c" becomes two rules that share the same
        // declarations, so a failure can name the one selector it concerns.
        for (const QString &selector : match.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            Rule rule;
            rule.selector = selector.simplified();
            for (const QString &compound : rule.selector.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                rule.compounds.append(parseCompound(compound));
            rule.declarations = declarations;
            rules.append(rule);
        }
    }
    return rules;
}

/// The colours a value names: #rrggbb and #rgb; "transparent" names none.
QList<QColor> coloursIn(const QString &value)
{
    QList<QColor> colours;
    // The word boundary keeps the three-digit form from matching the start of a longer number. An
    // eight-digit colour therefore gives nothing, and neither does a colour name such as "white".
    // A gradient gives one colour for each stop written in these forms.
    auto found = QRegularExpression(QStringLiteral("#[0-9a-fA-F]{6}\\b|#[0-9a-fA-F]{3}\\b")).globalMatch(value);
    while (found.hasNext())
        colours.append(QColor(found.next().captured()));
    return colours;
}

// Reads the shorthand and the long property together; one that the rule lacks adds an empty string
// and so no colour.
QList<QColor> backgroundsOf(const Rule &rule)
{
    return coloursIn(rule.declarations.value(QStringLiteral("background"))
                     + QLatin1Char(' ') + rule.declarations.value(QStringLiteral("background-color")));
}

QList<QColor> borderColoursOf(const Rule &rule)
{
    QString borders;
    // The map runs in alphabetical order of the property names, so "border" comes before
    // "border-left" however the sheet orders them. focusFrameShows() takes the first colour of
    // this list as the frame's.
    for (auto it = rule.declarations.cbegin(); it != rule.declarations.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("border")) && !it.key().contains(QLatin1String("radius")))
            borders += it.value() + QLatin1Char(' ');
    }
    return coloursIn(borders);
}

// Looks at type and name alone. As inherits() accepts base classes, a rule for QLabel also matches
// widgets derived from it.
bool compoundMatches(const Compound &compound, const QWidget *widget)
{
    return (compound.type.isEmpty() || widget->inherits(compound.type.toLatin1().constData()))
        && (compound.name.isEmpty() || widget->objectName() == compound.name);
}

/// Whether the rule's selector picks the widget, in any state of it or of its attributes.
bool matches(const Rule &rule, const QWidget *widget)
{
    // The last compound must match the widget itself; the others are then sought upwards from the
    // innermost. Taking the nearest matching ancestor is enough, as that leaves the most ancestors
    // for the compounds still to be placed.
    if (!compoundMatches(rule.compounds.last(), widget))
        return false;
    const QWidget *ancestor = widget->parentWidget();
    for (int i = rule.compounds.size() - 2; i >= 0; --i) {
        while (ancestor && !compoundMatches(rule.compounds.at(i), ancestor))
            ancestor = ancestor->parentWidget();
        if (!ancestor)
            return false;
        // Step past the ancestor just used, so that one widget cannot stand for two compounds.
        ancestor = ancestor->parentWidget();
    }
    return true;
}

/**
 * Every colour that can lie behind something drawn on widget: the backgrounds its rules
 * give it (from) and its ancestors in any state, up to the first that is opaque in its plain state.
 */
QList<QColor> groundsBehind(const QList<Rule> &rules, const QWidget *from)
{
    QList<QColor> grounds;
    // A null start gives an empty list, which happens when the caller passes the parent of the
    // top-level dialog.
    for (const QWidget *level = from; level; level = level->parentWidget()) {
        bool opaque = false;
        for (const Rule &rule : rules) {
            // A part's background covers a piece of the widget, so it is no ground for the
            // widget's text.
            if (rule.isPart() || !matches(rule, level))
                continue;
            const QList<QColor> colours = backgroundsOf(rule);
            grounds += colours;
            // A state rule adds its colour but does not end the climb, since the widget is not
            // always in that state. With a plain #ffffff and a checked #eeeeff on one row, both
            // are returned and the climb ends there; with the checked rule alone, the parents'
            // colours are added too. A gradient that includes "transparent" also lets the parents
            // show through.
            opaque = opaque || (!colours.isEmpty() && !rule.hasState() && !rule.declarations.value("background").contains("transparent"));
        }
        if (opaque)
            break;
    }
    return grounds;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is made
// linear before weighting; alpha is not taken into account.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The order of the arguments does not matter. Equal colours give 1, black on white gives 1.05 /
// 0.05 = 21, and #767676 on white gives about 4.54, just enough for text.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// An unreadable file gives an empty string, which initTestCase() turns into a failure that shows
// the path.
QString readSheet()
{
    QFile file(QStringLiteral(MC_DEFAULT_QSS));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The texts are long on purpose: the font test waits for the detail text to be elided, and its
// check of two whole lines would prove little with a short one.
TestMessage message(const UiTestHost &host, int id)
{
    TestMessage m = host.message(id);
    m.title = QStringLiteral("Message %1 with a title that takes more than one line of the row").arg(id);
    m.content = QStringLiteral("A message text long enough to fill the two lines the detail shows, and more: it "
                               "tells about the sale, its coupons, its dates and the shops that take part.");
    m.openUrl = QStringLiteral("https://shop.example/m%1").arg(id);
    return m;
}

// Returns null when loading, activation or the first selection fails, so callers must verify the
// result before using it. The dialog gets a pointer to the host's manager; callers declare the
// host first, so that the dialog is destroyed before it.
std::unique_ptr<CAdvPushDialog> openStyledDialog(UiTestHost &host, int count, bool bottomBar)
{
    QList<TestMessage> messages;
    for (int id = 1; id <= count; ++id) {
        TestMessage m = message(host, id);
        // The last message alone is marked as top, so the window holds rows of both kinds for the
        // sheet's rules to match.
        m.top = id == count;
        messages.append(m);
        host.server.setFile("/image/" + QByteArray::number(id), uitest::pngBytes(QSize(80, 50), Qt::darkCyan), "image/png");
    }
    if (!host.load(messages))
        return nullptr;
    auto dialog = std::make_unique<CAdvPushDialog>(&host.manager, QPoint(), nullptr);
    dialog->setShowBottomWidget(bottomBar);
    dialog->show();
    // A widget reports focus only while its window is active, so the focus tests depend on this
    // wait succeeding.
    QApplication::setActiveWindow(dialog.get());
    if (!QTest::qWaitForWindowActive(dialog.get()))
        return nullptr;
    // Tests use the checked button without a null test, so the window is not handed out until a
    // row is chosen.
    if (!QTest::qWaitFor([&] { return dialog->buttonGroup().checkedButton() != nullptr; }))
        return nullptr;
    QTest::qWait(50);
    return dialog;
}

// The id is the button group's, which the tests count from 0, while the messages are numbered from
// 1. An unknown id gives null.
CMessageItem *rowOf(const CAdvPushDialog &dialog, int id)
{
    return qobject_cast<CMessageItem *>(dialog.buttonGroup().button(id));
}

/// Pixels of after whose colour stands out (3:1) from ground, where before showed ground.
int pixelsThatStandOut(const QImage &before, const QImage &after, const QColor &groundBefore, const QColor &groundAfter)
{
    int count = 0;
    for (int y = 0; y < qMin(before.height(), after.height()); ++y) {
        for (int x = 0; x < qMin(before.width(), after.width()); ++x) {
            const QColor was(before.pixel(x, y));
            const QColor now(after.pixel(x, y));
            // A pixel counts if it was practically ground before (under 1.1:1) and now contrasts
            // with the new ground. Using the new ground for the second half keeps a mere change of
            // tint from counting: the tinted area is about 1:1 against itself. Text that was
            // already there fails the first half.
            if (contrast(was, groundBefore) < 1.1 && contrast(now, groundAfter) >= kIndicatorContrast)
                ++count;
        }
    }
    return count;
}

} // namespace

class tst_WindowLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void contrastOfEveryColourPair();
    void focusFrameShows_data();
    void focusFrameShows();
    void chosenRowShowsWithoutColour_data();
    void chosenRowShowsWithoutColour();
    void textsFollowTheApplicationFont();

private:
    // Filled once by initTestCase() and read by the contrast and focus tests.
    QList<Rule> m_rules;
};

void tst_WindowLook::initTestCase()
{
    const QString sheet = readSheet();
    QVERIFY2(!sheet.isEmpty(), MC_DEFAULT_QSS);
    m_rules = parseSheet(sheet);
    // Guards against a parser that finds next to nothing, which would leave the later loops with
    // little to check.
    QVERIFY(m_rules.size() > 20);
    // Set on the application, so it applies to the dialogs that the tests build afterwards.
    qApp->setStyleSheet(sheet);
}

// Works from the rules rather than from pixels: for a rule that sets a text, mark or state frame
// colour, it finds the widgets the selector picks and compares that colour with every ground that
// may lie behind them. Colours of states the window is not in, such as hover, are thus covered as
// well.
void tst_WindowLook::contrastOfEveryColourPair()
{
    UiTestHost host;
    QVERIFY(host.start());
    auto dialog = openStyledDialog(host, 3, true);
    QVERIFY(dialog);
    // The tip bubble exists once a text is hovered.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(dialog->ui().label_msg_text, &enter);
    QVERIFY(dialog->tipBubble());
    QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
    // findChildren() leaves out the dialog itself, which has rules and text of its own to match.
    widgets.prepend(dialog.get());

    QStringList failures;
    int pairs = 0;
    for (const Rule &rule : qAsConst(m_rules)) {
        const QList<QColor> texts = coloursIn(rule.declarations.value(QStringLiteral("color")));
        const bool indicator = kIndicatorNames.contains(rule.compounds.last().name) || rule.isPart();
        // For focus and checked, the border is the sign of the state, so its colours are held to
        // the 3:1 of a mark. Borders in other rules are not checked.
        const bool stateFrame = rule.compounds.last().states.contains(QLatin1String("focus"))
            || rule.compounds.last().states.contains(QLatin1String("checked"));
        const QList<QColor> marks = (indicator ? backgroundsOf(rule) : QList<QColor>())
            + (stateFrame ? borderColoursOf(rule) : QList<QColor>());
        if (texts.isEmpty() && marks.isEmpty())
            continue;
        // A rule with colours to check must pick at least one widget. Otherwise a misspelt name in
        // the sheet would pass unnoticed, with no pair ever compared.
        bool matched = false;
        for (const QWidget *widget : qAsConst(widgets)) {
            if (!matches(rule, widget))
                continue;
            matched = true;
            // Text lies on the widget's own ground; a mark on its parent's; a frame between both.
            const QList<QColor> textGrounds = groundsBehind(m_rules, widget);
            QList<QColor> markGrounds = groundsBehind(m_rules, widget->parentWidget());
            if (stateFrame)
                markGrounds += textGrounds;
            const auto check = [&](const QList<QColor> &fronts, const QList<QColor> &grounds, double needed) {
                // Without a ground the loops below would compare nothing and pass, so that case is
                // reported as a failure.
                if (!fronts.isEmpty() && grounds.isEmpty())
                    failures.append(rule.selector + ": nothing behind it");
                for (const QColor &front : fronts) {
                    for (const QColor &ground : grounds) {
                        ++pairs;
                        if (contrast(front, ground) < needed)
                            failures.append(QStringLiteral("%1: %2 on %3 is %4:1, needs %5:1")
                                                .arg(rule.selector, front.name(), ground.name())
                                                .arg(contrast(front, ground), 0, 'f', 2)
                                                .arg(needed));
                    }
                }
            };
            check(texts, textGrounds, kTextContrast);
            check(marks, markGrounds, kIndicatorContrast);
        }
        if (!matched)
            failures.append(rule.selector + ": styles nothing in the window");
    }
    // Widgets of the same kind, such as the three rows, give the same message for one rule; one
    // copy is enough.
    failures.removeDuplicates();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    // A floor on the number of comparisons, so that an empty failure list cannot come from having
    // compared almost nothing.
    QVERIFY(pairs > 30);
}

void tst_WindowLook::focusFrameShows_data()
{
    QTest::addColumn<QString>("stop");
    // "row" stands for whichever row is checked once the window is open; the other values are
    // names of members of the dialog's ui.
    QTest::newRow("chosen row") << "row";
    QTest::newRow("detail text") << "label_msg_text";
    QTest::newRow("detail picture") << "m_pLabelImage";
    QTest::newRow("close button") << "bottom_close";
}

void tst_WindowLook::focusFrameShows()
{
    QFETCH(QString, stop);
    UiTestHost host;
    QVERIFY(host.start());
    auto dialog = openStyledDialog(host, 2, true);
    QVERIFY(dialog);
    const RQUI::RQCAdvPushDialogUI &ui = dialog->ui();
    QWidget *widget = stop == QLatin1String("row") ? dialog->buttonGroup().checkedButton()
                    : stop == QLatin1String("label_msg_text") ? static_cast<QWidget *>(ui.label_msg_text)
                    : stop == QLatin1String("m_pLabelImage") ? static_cast<QWidget *>(ui.m_pLabelImage)
                                                              : ui.bottom_close;
    QColor frame;
    // Takes rules whose one state is focus, so a combined ":checked:focus" is passed over. If
    // several match, the last one in the sheet decides; if it names no border colour, the frame
    // stays invalid and the check below fails.
    for (const Rule &rule : qAsConst(m_rules)) {
        if (rule.compounds.last().states == QStringList{QStringLiteral("focus")} && matches(rule, widget))
            frame = borderColoursOf(rule).value(0);
    }
    QVERIFY2(frame.isValid(), "no focus rule for the widget");

    widget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(widget->hasFocus());
    QTest::qWait(20);
    const QRectF focused = uitest::paintedRect(widget, frame);
    // A frame all round the widget, at least 2 px wide at its edges.
    QVERIFY2(focused.width() >= widget->width() - 2 && focused.height() >= widget->height() - 2,
             qPrintable(QStringLiteral("%1x%2 of %3x%4").arg(focused.width()).arg(focused.height()).arg(widget->width()).arg(widget->height())));
    const QImage image = widget->grab().toImage();
    // Samples the second pixel row from the top and from the bottom, which a frame 1 px wide would
    // not reach. The middle of the width keeps clear of rounded corners.
    QCOMPARE(QColor(image.pixel(image.width() / 2, 1)).name(), frame.name());
    QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() - 2)).name(), frame.name());

    // Another stop takes the focus; the frame goes with it.
    QWidget *other = widget == dialog->buttonGroup().checkedButton() ? static_cast<QWidget *>(ui.label_msg_text)
                                                                      : dialog->buttonGroup().checkedButton();
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!widget->hasFocus());
    QTest::qWait(20);
    // This also requires that the widget shows the frame's colour nowhere else while it lacks the
    // focus.
    QVERIFY(uitest::paintedRect(widget, frame).isEmpty());
}

void tst_WindowLook::chosenRowShowsWithoutColour_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("left to right") << "English";
    // Arabic lays the window out from right to left, so the mark has to show in the mirrored row
    // too.
    QTest::newRow("right to left") << "Arabic";
}

void tst_WindowLook::chosenRowShowsWithoutColour()
{
    QFETCH(QString, language);
    UiTestHost host;
    QVERIFY(host.start(language));
    auto dialog = openStyledDialog(host, 2, false);
    QVERIFY(dialog);
    CMessageItem *row = rowOf(*dialog, 0);
    // The row must start unchosen, or there would be no picture to compare with.
    QTRY_VERIFY(!row->isChecked());
    // Neither row has the focus, so that its frame does not show.
    dialog->ui().label_msg_text->setFocus();
    QTRY_VERIFY(dialog->ui().label_msg_text->hasFocus());
    const QImage unchosen = row->grab().toImage();
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_VERIFY(row->isChecked());
    // The click may have moved the focus to the row, and its frame would then be counted as part
    // of the mark.
    dialog->ui().label_msg_text->setFocus();
    QTRY_VERIFY(dialog->ui().label_msg_text->hasFocus());
    QTest::qWait(20);
    const QImage chosen = row->grab().toImage();

    // Where the unchosen row showed its ground, the chosen one draws a mark of at least 3:1
    // against its own ground, as tall as the row: a cue left when the tint is not seen.
    const QPoint groundPoint(row->width() / 2, row->height() - 4);
    const int marked = pixelsThatStandOut(unchosen, chosen, QColor(unchosen.pixel(groundPoint)), QColor(chosen.pixel(groundPoint)));
    // Asks for the area of a bar 3 px wide and as tall as the row less 16 px for margins: a row 80
    // px high needs 3 * 64 = 192 pixels.
    QVERIFY2(marked >= 3 * (row->height() - 16), qPrintable(QString::number(marked)));
}

void tst_WindowLook::textsFollowTheApplicationFont()
{
    struct Measure
    {
        qreal pointSize = 0;
        int rowHeight = 0;
    };
    const QFont original = QApplication::font();
    // Builds a fresh host and window after setting the font, scaled from the original so that
    // calls do not add up. A failing QVERIFY leaves the lambda alone, not the test, and result
    // then keeps its zeros.
    const auto measure = [&](qreal scale, Measure *result) {
        QFont font = original;
        font.setPointSizeF(original.pointSizeF() * scale);
        QApplication::setFont(font);
        UiTestHost host;
        QVERIFY(host.start());
        auto dialog = openStyledDialog(host, 3, true);
        QVERIFY(dialog);
        const RQUI::RQCAdvPushDialogUI &ui = dialog->ui();
        // Proves that the text is longer than the space for it, so the label is really full when
        // its height is checked.
        QTRY_VERIFY(ui.label_msg_text->isElided());
        QTest::qWait(50);
        const QList<QWidget *> texts{ui.m_pTitleBar->titleLabel(), ui.label_msg_text, ui.bottom_close,
                                     rowOf(*dialog, 0)->ui().m_pLabelTitle, rowOf(*dialog, 0)->ui().m_pLabelDate};
        for (const QWidget *text : texts)
            QCOMPARE(text->font().pointSizeF(), font.pointSizeF());
        // The detail keeps its two lines, whole.
        QVERIFY(ui.label_msg_text->contentsRect().height() >= 2 * QFontMetrics(ui.label_msg_text->font()).lineSpacing());
        for (int id = 0; id < 3; ++id) {
            const CMessageItem *row = rowOf(*dialog, id);
            const QWidget *title = row->ui().m_pLabelTitle;
            const QLabel *date = row->ui().m_pLabelDate;
            const QString where = QStringLiteral("row %1 at %2x").arg(id).arg(scale);
            // Nothing of the title or the date is cut off by the row or by each other.
            QVERIFY2(row->rect().contains(title->geometry()), qPrintable(where));
            QVERIFY2(row->rect().contains(date->geometry()), qPrintable(where));
            // QRect::bottom() is the last row inside the rectangle, so a title at 8 with a height
            // of 20 ends at 27 and a date starting at 28 passes.
            QVERIFY2(date->geometry().top() > title->geometry().bottom(), qPrintable(where));
            QVERIFY2(title->height() >= QFontMetrics(title->font()).lineSpacing(), qPrintable(where));
            QVERIFY2(date->height() >= QFontMetrics(date->font()).height(), qPrintable(where));
        }
        *result = {font.pointSizeF(), rowOf(*dialog, 0)->height()};
    };
    Measure normal;
    Measure large;
    measure(1.0, &normal);
    // Tells whether the first run failed inside the lambda; if so, the second is skipped, as there
    // is nothing to compare it with.
    const bool normalDone = !QTest::currentTestFailed();
    if (normalDone)
        measure(1.5, &large);
    // Restored before the checks below, which may return early, so that the larger font does not
    // reach a later test.
    QApplication::setFont(original);
    QVERIFY(normalDone);
    if (QTest::currentTestFailed())
        return;
    // Catches a row of fixed height, which could pass the checks above if it had room to spare at
    // both sizes.
    QVERIFY2(large.rowHeight > normal.rowHeight, qPrintable(QStringLiteral("%1 vs %2").arg(large.rowHeight).arg(normal.rowHeight)));
}

// Supplies a main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_WindowLook)
#include "tst_windowlook.moc"
