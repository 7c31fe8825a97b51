/*
 * Shows messages in a QListView inside a dialog, with the chosen message's text in a label.
 * rowsOf() turns the messages into ordered rows, AnchorModel owns them and AnchorDelegate paints
 * them from the model's roles. The selection model's currentChanged signal is where a row is
 * marked read and its text shown, so a click, chooseRow(), the constructor and reload() all take
 * that path. Read marks live in the model's rows and are not written back to the messages.
 */
#include "AnchorList.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include "messages/STMessageInfo.h"
#include "ui/ElidedLabel.h"

namespace {
// The window's sizes: its frame, its list column and the row's margins.
constexpr int kWindowWidth = 749;
constexpr int kWindowHeight = 395;
constexpr int kListWidth = 289;
constexpr int kRowSpacing = 12;
constexpr int kRowWidth = 276;
constexpr int kIconSideMargin = 15;
constexpr int kFarSideMargin = 10;
constexpr int kIconSize = 40;
constexpr int kIconTextSpacing = 8;
constexpr int kTextPadding = 10;
constexpr int kTitleLines = 2;
constexpr int kDotSize = 8;
constexpr int kScrollStep = 20;

enum Role {
    // Starting at Qt::UserRole keeps these values clear of Qt's built-in roles.
    DateRole = Qt::UserRole,
    ReadRole
};

// A row owns its strings, so the messages it was built from need not outlive it.
struct AnchorRow
{
    QString title;
    QString date;
    QString content;
    bool read = false;
};

/// Top messages first, then the others, each newest first: the window's order.
std::vector<AnchorRow> rowsOf(const std::vector<STMessageInfo> &messages)
{
    std::vector<AnchorRow> rows;
    rows.reserve(messages.size());
    // One backward pass per group: A, B (top), C, D (top) comes out as D, B, C, A. The input must
    // therefore run from oldest to newest.
    for (const bool top : {true, false}) {
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->is_top == top)
                rows.push_back({it->title, it->date_text, it->content, it->is_read});
        }
    }
    return rows;
}

QPixmap anchorIcon()
{
    QPixmap icon(kIconSize, kIconSize);
    icon.fill(Qt::darkCyan);
    return icon;
}

/// Draws text over at most lines lines of rect, the last one cut with an ellipsis.
void drawElided(QPainter *painter, const QRect &rect, const QString &text, int lines)
{
    const QFontMetrics metrics = painter->fontMetrics();
    QTextLayout layout(text, painter->font());
    layout.beginLayout();
    int y = rect.top();
    for (int line = 0; line < lines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(rect.width());
        // The last allowed line takes all the text from its start, not just the part that fits, so
        // that elidedText() has something to cut. A text that ends earlier never gets here,
        // because createLine() then returns an invalid line.
        if (line == lines - 1) {
            const QString rest = text.mid(textLine.textStart());
            // This drawText() overload takes the baseline, hence the added ascent;
            // QTextLine::draw() below takes the line's top left corner.
            painter->drawText(QPoint(rect.left(), y + metrics.ascent()), metrics.elidedText(rest, Qt::ElideRight, rect.width()));
            break;
        }
        textLine.draw(painter, QPointF(rect.left(), y));
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

} // namespace

class AnchorModel : public QAbstractListModel
{
public:
    explicit AnchorModel(std::vector<AnchorRow> rows)
        : m_rows(std::move(rows))
    {
    }
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The index must be valid: at() throws for a row outside the list, and row -1 becomes a
        // huge size_t.
        const AnchorRow &row = m_rows.at(size_t(index.row()));
        switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case DateRole:
            return row.date;
        case ReadRole:
            return row.read;
        default:
            return {};
        }
    }
    void markRead(int row)
    {
        // A row that is already read sends no dataChanged, so choosing it again causes no repaint
        // from here.
        if (m_rows.at(size_t(row)).read)
            return;
        m_rows.at(size_t(row)).read = true;
        emit dataChanged(index(row), index(row), {ReadRole});
    }
    QString content(int row) const { return m_rows.at(size_t(row)).content; }
    void reset(std::vector<AnchorRow> rows)
    {
        // The rows may change only between these two calls; the view drops its indexes and its
        // current row with the reset.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

private:
    std::vector<AnchorRow> m_rows;
};

class AnchorDelegate : public QStyledItemDelegate
{
public:
    AnchorDelegate(int rowHeight, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_nRowHeight(rowHeight)
        , m_icon(anchorIcon())
    {
    }
    // The same size for every row, which setUniformItemSizes(true) in the window relies on.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {kRowWidth, m_nRowHeight}; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem panel = option;
        initStyleOption(&panel, index);
        panel.text.clear();
        const QWidget *widget = option.widget;
        // Paints only the row's background for its state, such as selected; the content is drawn
        // over it below.
        widget->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

        // For a rect 276 wide starting at x = 0, the row spans 15 to 265, the icon 15 to 54, and
        // the text starts at 63 with a width of 202.
        const QRect row = option.rect.adjusted(kIconSideMargin, 0, -kFarSideMargin, 0);
        const QRect icon(row.left(), row.center().y() - kIconSize / 2, kIconSize, kIconSize);
        painter->drawPixmap(icon, m_icon);
        if (!index.data(ReadRole).toBool()) {
            // The view uses one painter for many rows. Without save and restore, the missing pen
            // would carry over to the title and date drawn next.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Qt::red);
            // Centred on the icon's top right corner, so half of the dot lies outside the icon.
            painter->drawEllipse(QRect(icon.right() - kDotSize / 2, icon.top() - kDotSize / 2, kDotSize, kDotSize));
            painter->restore();
        }
        const int lineSpacing = option.fontMetrics.lineSpacing();
        const int textLeft = icon.right() + 1 + kIconTextSpacing;
        const QRect title(textLeft, row.top() + kTextPadding, row.right() - textLeft, kTitleLines * lineSpacing);
        drawElided(painter, title, index.data(Qt::DisplayRole).toString(), kTitleLines);
        // Placed below the full two-line title box, so the date sits at the same height when the
        // title needs only one line.
        const QRect date(textLeft, title.bottom() + 1 + kTextPadding, title.width(), lineSpacing);
        painter->drawText(date, Qt::AlignVCenter | Qt::AlignLeft, index.data(DateRole).toString());
    }

private:
    int m_nRowHeight;
    QPixmap m_icon;
};

AnchorWindow::AnchorWindow(const std::vector<STMessageInfo> &messages, int rowHeight, QWidget *parent)
    : CStyleDialog(parent)
    , m_pModel(new AnchorModel(rowsOf(messages)))
{
    m_pModel->setParent(this);
    m_ui.setupUi(this);
    m_ui.bottom_widget->hide();
    m_pList = new QListView(m_ui.page_adv);
    m_pList->setObjectName(QStringLiteral("anchorList"));
    m_pList->setFixedWidth(kListWidth);
    m_pList->setFrameShape(QFrame::NoFrame);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With ScrollPerPixel the bar counts pixels, so a single step moves the list by 20 pixels.
    m_pList->verticalScrollBar()->setSingleStep(kScrollStep);
    // QListView pads its spacing around an item, hence half of kRowSpacing.
    m_pList->setSpacing(kRowSpacing / 2);
    m_pList->setUniformItemSizes(true);
    m_pList->setModel(m_pModel);
    m_pList->setItemDelegate(new AnchorDelegate(rowHeight, m_pList));
    // replaceWidget() hands back the old layout item, which the caller must delete. The scroll
    // area itself survives as a widget outside the layout, so it has to be hidden.
    delete m_ui.m_pAdvLayout->replaceWidget(m_ui.scrollArea, m_pList);
    m_ui.scrollArea->hide();
    m_ui.msgBackWidget->setCurrentIndex(RQUI::RQCAdvPushDialogUI::PageList);

    // Must follow setModel(), which creates the selection model, and precede the first
    // setCurrentIndex() below, or the first row would be neither marked read nor shown.
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (!current.isValid())
            return;
        m_pModel->markRead(current.row());
        m_ui.label_msg_text->setText(m_pModel->content(current.row()));
    });
    resize(kWindowWidth, kWindowHeight);
    if (m_pModel->rowCount({}) > 0)
        m_pList->setCurrentIndex(m_pModel->index(0));
}

AnchorWindow::~AnchorWindow() = default;

int AnchorWindow::rowCount() const
{
    return m_pModel->rowCount({});
}

void AnchorWindow::scrollToRow(int row)
{
    // Leaves the current row as it is, so nothing is marked read.
    m_pList->scrollTo(m_pModel->index(row));
}

void AnchorWindow::chooseRow(int row)
{
    // Emits currentChanged only if the row differs from the current one. A row outside the list
    // gives an invalid index, which the handler ignores.
    m_pList->setCurrentIndex(m_pModel->index(row));
}

void AnchorWindow::reload(const std::vector<STMessageInfo> &messages)
{
    // The reset clears the current index, so choosing row 0 afterwards counts as a change even if
    // row 0 was current before. Read marks start again from the messages' is_read.
    m_pModel->reset(rowsOf(messages));
    if (m_pModel->rowCount({}) > 0)
        m_pList->setCurrentIndex(m_pModel->index(0));
}
