/*
 * Builds two maps from object name to class names, one parsed from the marked table in the host
 * guide and one collected from a real CAdvPushDialog, and requires them to be equal. The names are
 * compared in both directions first, so that a failure tells which side lacks one, and then the
 * classes of each name. The dialog must have messages loaded, be shown and have its text hovered
 * before the tree is read, because the tip bubble does not exist until then.
 */
#include <memory>

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "UiTestHost.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMeTipBubble.h"
#include "ui/ElidedLabel.h"

// The host guide's table of the object names a style sheet can address must match the
// widget tree of the real window: every named widget, with the classes that carry the name.

namespace {
using NameClasses = QMap<QString, QSet<QString>>;

const char kTableStart[] = "<!-- style-sheet-names -->";
const char kTableEnd[] = "<!-- /style-sheet-names -->";

// Rows "| `name` | `Class`, `Class` | ... |" between the markers.
NameClasses guideTable(QString *error)
{
    QFile guide(QStringLiteral(MC_HOST_GUIDE));
    if (!guide.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + guide.fileName();
        return {};
    }
    const QString text = QString::fromUtf8(guide.readAll());
    const int start = text.indexOf(QLatin1String(kTableStart));
    const int end = text.indexOf(QLatin1String(kTableEnd));
    // An absent end marker gives -1, which is below any valid start, so the second test covers
    // that case too.
    if (start < 0 || end < start) {
        *error = QStringLiteral("no marked table of object names");
        return {};
    }
    NameClasses table;
    // Captures the name and the whole cell of classes; the heading and separator rows have no name
    // in backticks and are passed over. A row with name `a` and classes `B`, `C` gives "a" and the
    // cell text, from which the second pattern then picks B and C.
    const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\| ([^|]+) \\|"), QRegularExpression::MultilineOption);
    const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    auto rows = row.globalMatch(text.mid(start, end - start));
    while (rows.hasNext()) {
        const QRegularExpressionMatch match = rows.next();
        auto classes = code.globalMatch(match.captured(2));
        while (classes.hasNext())
            table[match.captured(1)].insert(classes.next().captured(1));
    }
    return table;
}

// Named widgets of the window and of its tip bubble; Qt's own internal names are not ours.
NameClasses liveTree(QWidget *dialog)
{
    NameClasses tree;
    QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
    // findChildren() searches all levels below the dialog but leaves out the dialog itself.
    widgets.prepend(dialog);
    for (QWidget *widget : qAsConst(widgets)) {
        const QString name = widget->objectName();
        // A name shared by several widgets gathers the class of each. className() gives the
        // nearest class that has Q_OBJECT, so a subclass without that macro shows up under its
        // base class.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            tree[name].insert(QString::fromLatin1(widget->metaObject()->className()));
    }
    return tree;
}
} // namespace

class tst_HostGuide : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void styleSheetNamesMatchTheWindow();
};

void tst_HostGuide::styleSheetNamesMatchTheWindow()
{
    QString error;
    const NameClasses documented = guideTable(&error);
    // Failure is told by the error text, not by an empty table, so a marked table without rows
    // gets past this check and fails at the name comparison.
    QVERIFY2(error.isEmpty(), qPrintable(error));

    uitest::UiTestHost host;
    QVERIFY(host.start());
    uitest::TestMessage first;
    first.id = 1;
    first.push = 10;
    first.title = QStringLiteral("A sale");
    // Long enough to be cut short in the window, since the tip bubble is brought up by hovering
    // elided text.
    first.content = QStringLiteral("A long text that tells everything about the spring sale, its coupons and its dates.");
    first.effective = 1700000000u;
    first.top = true;
    // Copies the first message and changes its ids and the top flag, so the window gets one
    // message of each kind.
    uitest::TestMessage second = first;
    second.id = 2;
    second.push = 20;
    second.top = false;
    QVERIFY(host.load({first, second}));
    // Declared after the host, so the dialog is destroyed before the manager it points to.
    auto dialog = std::make_unique<CAdvPushDialog>(&host.manager, QPoint(), nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The tip bubble is made on first use: hover the elided message text.
    QEvent enter(QEvent::Enter);
    // sendEvent() delivers at once, so the bubble can be checked on the next line without waiting.
    QApplication::sendEvent(dialog->ui().label_msg_text, &enter);
    QVERIFY(dialog->tipBubble());

    const NameClasses live = liveTree(dialog.get());
    const QSet<QString> documentedNames(documented.keyBegin(), documented.keyEnd());
    const QSet<QString> liveNames(live.keyBegin(), live.keyEnd());
    QVERIFY2((liveNames - documentedNames).isEmpty(),
             qPrintable(QStringLiteral("not in the guide: ") + QStringList((liveNames - documentedNames).values()).join(QStringLiteral(", "))));
    QVERIFY2((documentedNames - liveNames).isEmpty(),
             qPrintable(QStringLiteral("not in the window: ") + QStringList((documentedNames - liveNames).values()).join(QStringLiteral(", "))));
    // Both sides have the same names by now, so only the class sets can still differ; their order
    // does not matter.
    for (auto it = live.cbegin(); it != live.cend(); ++it) {
        QVERIFY2(documented.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("%1: the window has %2").arg(it.key(), QStringList(it.value().values()).join(QStringLiteral(", ")))));
    }
}

QTEST_MAIN(tst_HostGuide)
#include "tst_hostguide.moc"
