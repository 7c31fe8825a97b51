#include "ui/CMessageRowList.h"

#include <algorithm>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "messages/STMessageInfo.h"
#include "ui/CMessageItem.h"
#include "ui/CMessageListLayout.h"
#include "ui/CPictureStore.h"
#include "ui/ElidedLabel.h"

namespace {
constexpr int kRowStretch = 32;
// Rows are built in slices of about this many milliseconds, a row at a time: a row that
// grows one of Qt's tables of widgets may itself take a few milliseconds, and the slice
// that ends with it stays within one frame.
constexpr int kSliceBudgetMs = 2;
constexpr int kMinimumRowHeight = 40;
// The freed pages go back to the system after about this many rows: each return walks the
// C library's free lists and the pages freed since the last one, so one per slice costs the
// slices times the heap, and one at the end all the rows' pages in one stall.
constexpr int kRowsPerReturn = 400;

/**
 * The C library may keep freed small blocks aside and merge them all at its next larger
 * allocation: after thousands of rows that would be one long stall, of the host's or ours.
 * One such allocation per slice keeps each merge the size of a slice.
 */
void settleFreedBlocks()
{
    constexpr size_t kLargerBlock = 4096;
    void *volatile block = std::malloc(kLargerBlock);
    std::free(block);
}

/// The pages of the rows just deleted go back to the system, not only to the C library's free lists.
void returnFreedPages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

/// The last row's title fits its text now, as it would at its first paint: its width is final.
void fitTitle(CMessageItem *row)
{
    ElidedLabel *title = row->ui().m_pLabelTitle;
    // A title fitted before keeps its size: a second fit changes nothing.
    title->adjustSizeByText(title->text());
}
} // namespace

CMessageRowList::CMessageRowList(QScrollArea *area, CMessageListLayout *layout, CPictureStore *pictures, RecordOf recordOf,
                                 QObject *parent)
    : QObject(parent)
    , m_pArea(area)
    , m_pContents(area->widget())
    , m_pLayout(layout)
    , m_pPictures(pictures)
    , m_recordOf(std::move(recordOf))
{
    m_buttonGroup = newGroup();
    m_sliceTimer.setSingleShot(true);
    connect(&m_sliceTimer, &QTimer::timeout, this, &CMessageRowList::buildNextSlice);
    m_iconTimer.setSingleShot(true);
    connect(&m_iconTimer, &QTimer::timeout, this, [this] {
        if (m_bPopulated && !m_bReleasing) {
            m_bIconsFlowing = true;
            requestPendingIcons();
        }
    });
    m_releaseTimer.setSingleShot(true);
    connect(&m_releaseTimer, &QTimer::timeout, this, &CMessageRowList::releaseNextSlice);
    const QScrollBar *bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &CMessageRowList::updateShownRows);
    connect(bar, &QScrollBar::rangeChanged, this, &CMessageRowList::updateShownRows);
}

CMessageRowList::~CMessageRowList() = default;

QButtonGroup *CMessageRowList::newGroup()
{
    auto *group = new QButtonGroup(this);
    connect(group, &QButtonGroup::idPressed, this, &CMessageRowList::rowPressed);
    connect(group, &QButtonGroup::idPressed, this, &CMessageRowList::requestIconOf);
    return group;
}

void CMessageRowList::Populate(const QVector<int> &order, quint64 generation, int screenHeight)
{
    m_vecOrder = order;
    m_nGeneration = generation;
    m_bPopulated = true;
    m_nNextRow = 0;
    // The first screenful now, so that the window paints at once whatever the list's length;
    // the rest in slices between the events of the GUI thread.
    buildRows(1);
    buildRows(firstScreenRows(screenHeight) - 1);
}

int CMessageRowList::firstScreenRows(int screenHeight) const
{
    // As many rows as the height holds at the height the first row asks for (never less than
    // its icon), and one more for the row cut by the bottom edge.
    const QWidget *first = m_vecRows.value(0);
    const int rowHeight = qMax(kMinimumRowHeight, first ? first->sizeHint().height() : 0);
    return screenHeight / rowHeight + 1;
}

bool CMessageRowList::contentsShown() const
{
    return m_pContents->isVisible();
}

void CMessageRowList::buildRows(int count)
{
    const int end = qMin(m_vecOrder.size(), m_nNextRow + count);
    while (m_nNextRow < end) {
        const int index = m_vecOrder.at(m_nNextRow);
        const STMessageInfo *message = m_recordOf(m_nGeneration, index);
        if (!message)
            return;
        ++m_nNextRow;
        buildRow(*message, index);
    }
    m_nShownEnd = m_vecRows.size();
}

CMessageItem *CMessageRowList::buildRow(const STMessageInfo &message, int index)
{
    // Made in the list it belongs to: moved there, each row would be styled twice.
    auto *row = new CMessageItem(message, m_pContents);
    // A hidden row keeps its place, so that the list is as long as all its rows.
    QSizePolicy policy = row->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    row->setSizePolicy(policy);
    // Placed by the list, a row is shown only once it comes near the part in view.
    if (m_bPlacing)
        row->hide();
    // Rows go top to bottom, each above the closing stretch.
    m_pLayout->insertWidget(m_pLayout->count() - 1, row, kRowStretch);
    m_buttonGroup->addButton(row, index);
    m_vecRows.append(row);
    m_rowsByMessage.insert(message.id, row);
    if (m_bIconsFlowing)
        requestPendingIcons();
    return row;
}

void CMessageRowList::StartSlices()
{
    // The icons of the first screenful are asked for once it is painted: starting their
    // downloads and decodes costs the first paint more than building the rows.
    if (m_bPopulated && !m_bReleasing && !m_bIconsFlowing && !m_iconTimer.isActive())
        m_iconTimer.start();
    if (m_bPopulated && !m_bReleasing && m_nNextRow < m_vecOrder.size() && !m_sliceTimer.isActive())
        m_sliceTimer.start();
}

void CMessageRowList::StopSlices()
{
    m_sliceTimer.stop();
    m_iconTimer.stop();
}

void CMessageRowList::buildNextSlice()
{
    if (!m_bPopulated || m_bReleasing || !contentsShown())
        return;
    if (!m_bPlacing)
        takeOverPlacing();
    else
        buildSlice();
    updateListHeight();
    if (m_nNextRow < m_vecOrder.size())
        m_sliceTimer.start();
    updateShownRows();
}

void CMessageRowList::takeOverPlacing()
{
    // The first screenful stands, laid out by the box at the list's final width; those of its
    // rows not painted yet fit their titles now, so that no row changes its height later.
    for (CMessageItem *row : qAsConst(m_vecRows))
        fitTitle(row);
    m_bPlacing = true;
    m_vecTops.fill(0, m_vecRows.size() + 1);
    m_vecTops[0] = m_pLayout->contentsMargins().top();
    placeFrom(0);
    m_pLayout->placeRowsElsewhere(rowsBottom(), [this](const QRect &) { placeShownRows(); });
}

void CMessageRowList::buildSlice()
{
    QElapsedTimer slice;
    slice.start();
    while (m_nNextRow < m_vecOrder.size() && slice.elapsed() < kSliceBudgetMs) {
        const int index = m_vecOrder.at(m_nNextRow);
        const STMessageInfo *message = m_recordOf(m_nGeneration, index);
        if (!message)
            break;
        ++m_nNextRow;
        buildRow(*message, index);
        m_vecTops.append(0);
        settleRow(m_vecRows.size() - 1);
    }
    settleFreedBlocks();
}

void CMessageRowList::settleRow(int position)
{
    // The row is laid out at its place and fits its title now: its height is final before
    // any row goes below it, and showing it later moves no other row.
    CMessageItem *row = m_vecRows.at(position);
    row->ensurePolished();
    placeRow(position);
    row->layout()->activate();
    fitTitle(row);
    placeRow(position);
}

QRect CMessageRowList::slotOf(int position) const
{
    // What the box gives a row: the list's width inside its margins, the row's own height.
    const QMargins margins = m_pLayout->contentsMargins();
    const int height = m_pLayout->itemAt(position)->sizeHint().height();
    return {margins.left(), m_vecTops.at(position), m_pContents->width() - margins.left() - margins.right(), height};
}

void CMessageRowList::placeRow(int position)
{
    const QRect slot = slotOf(position);
    // The box's own item places the row in its slot, bounded and aligned as the box does.
    m_pLayout->itemAt(position)->setGeometry(slot);
    m_vecTops[position + 1] = slot.bottom() + 1 + m_pLayout->spacing();
}

void CMessageRowList::placeFrom(int position)
{
    for (int i = position; i < m_vecRows.size(); ++i)
        placeRow(i);
}

int CMessageRowList::rowsBottom() const
{
    return m_vecRows.isEmpty() ? m_vecTops.value(0) : m_vecTops.last() - m_pLayout->spacing();
}

void CMessageRowList::updateListHeight()
{
    m_pLayout->setRowsBottom(rowsBottom());
    // The scroll area sizes the list from the box's answer as it sees the list resized.
    m_pContents->resize(m_pContents->width(), m_pLayout->totalMinimumSize().height());
}

void CMessageRowList::placeShownRows()
{
    // A new width: the rows in view take it now, the others as they are shown.
    for (int i = m_nShownBegin; i < m_nShownEnd; ++i)
        placeRow(i);
}

void CMessageRowList::updateShownRows()
{
    // Every widget shown costs the host's GUI thread at each change of the window's state,
    // its hiding above all: only the rows within a screenful of the visible part are shown.
    if (!m_bPlacing || m_bReleasing || !contentsShown())
        return;
    const int top = -m_pContents->y();
    const int height = m_pArea->viewport()->height();
    const auto [begin, end] = rowsBetween(top - height, top + 2 * height);
    const int shownBegin = std::exchange(m_nShownBegin, begin);
    const int shownEnd = std::exchange(m_nShownEnd, end);
    for (int i = begin; i < end; ++i) {
        if (i < shownBegin || i >= shownEnd)
            showRow(i);
    }
    for (int i = shownBegin; i < shownEnd; ++i) {
        if (i < begin || i >= end)
            hideRow(m_vecRows.at(i));
    }
    if (m_pFocusedRow && !m_pFocusedRow->hasFocus())
        hideRow(std::exchange(m_pFocusedRow, nullptr));
}

void CMessageRowList::hideRow(CMessageItem *row)
{
    if (isShownRange(row))
        return;
    // The row with the keyboard focus stays shown while it has it: hidden, it would hand the
    // focus to the next row, which scrolls itself into view.
    if (row->hasFocus()) {
        if (m_pFocusedRow && m_pFocusedRow != row && !isShownRange(m_pFocusedRow))
            m_pFocusedRow->hide();
        m_pFocusedRow = row;
        return;
    }
    row->hide();
}

bool CMessageRowList::isShownRange(const QWidget *row) const
{
    const int top = row->geometry().top();
    return m_nShownBegin < m_nShownEnd && top >= m_vecTops.at(m_nShownBegin) && top < m_vecTops.at(m_nShownEnd);
}

void CMessageRowList::showRow(int position)
{
    // Placed again first: the list may have changed its width since.
    const int next = m_vecTops.at(position + 1);
    placeRow(position);
    if (m_vecTops.at(position + 1) != next) {
        // A row that changed its height moves every row below it.
        placeFrom(position + 1);
        updateListHeight();
    }
    // Shown rows go last among the list's children: each repaint inside a row visits every
    // sibling above it, and above the shown rows there are then only shown rows.
    CMessageItem *row = m_vecRows.at(position);
    row->raise();
    row->show();
    // A shown widget asks to be repainted at the next turn of the event loop. A row shown
    // out of the view has nothing to paint until it is scrolled in, which repaints it anyway;
    // answered, each request would cost a search through all the list's rows and a paint pass.
    if (!isInView(row))
        dropRepaintRequests(row);
}

bool CMessageRowList::isInView(const QWidget *row) const
{
    const int top = -m_pContents->y();
    const QRect geometry = row->geometry();
    return geometry.bottom() >= top && geometry.top() < top + m_pArea->viewport()->height();
}

void CMessageRowList::dropRepaintRequests(QWidget *row)
{
    QCoreApplication::removePostedEvents(row, QEvent::UpdateLater);
    for (QObject *child : row->children()) {
        if (child->isWidgetType())
            QCoreApplication::removePostedEvents(child, QEvent::UpdateLater);
    }
}

CMessageItem *CMessageRowList::rowNextTo(const CMessageItem *row, bool below)
{
    const int position = positionOf(row);
    const int next = position + (below ? 1 : -1);
    if (position < 0 || next < 0 || next >= m_vecRows.size())
        return nullptr;
    CMessageItem *target = m_vecRows.at(next);
    // Scrolled to, a row far from the view comes among the shown ones.
    if (target->isHidden())
        m_pArea->ensureWidgetVisible(target, 0, 0);
    return target;
}

CMessageRowList *CMessageRowList::ListOf(const QAbstractButton *row)
{
    const QButtonGroup *group = row->group();
    return group ? qobject_cast<CMessageRowList *>(group->parent()) : nullptr;
}

int CMessageRowList::positionOf(const CMessageItem *row) const
{
    // A row moved from is nearly always among the shown ones.
    for (int i = m_nShownBegin; i < qMin(m_nShownEnd, m_vecRows.size()); ++i) {
        if (m_vecRows.at(i) == row)
            return i;
    }
    return m_vecRows.indexOf(const_cast<CMessageItem *>(row));
}

std::pair<int, int> CMessageRowList::rowsBetween(int top, int bottom) const
{
    // Row i lies from m_vecTops[i] to m_vecTops[i + 1] less the spacing; the tops are sorted.
    const int count = m_vecRows.size();
    const auto tops = m_vecTops.cbegin();
    const int spacing = m_pLayout->spacing();
    const int first = int(std::upper_bound(tops + 1, tops + count + 1, top + spacing) - tops) - 1;
    const int last = int(std::upper_bound(tops, tops + count, bottom) - tops);
    return {qMin(first, last), last};
}

QList<QAbstractButton *> CMessageRowList::takeRows()
{
    // A group forgets each deleted button with a search of all its buttons; a group that
    // goes forgets them all in one pass.
    const QList<QAbstractButton *> rows = m_buttonGroup->buttons();
    delete std::exchange(m_buttonGroup, newGroup());
    m_vecRows.clear();
    m_vecTops.clear();
    m_rowsByMessage.clear();
    m_iconTimer.stop();
    m_bIconsFlowing = false;
    m_nIconsRequested = 0;
    m_iconsAhead.clear();
    m_pFocusedRow = nullptr;
    m_nShownBegin = 0;
    m_nShownEnd = 0;
    return rows;
}

void CMessageRowList::Clear()
{
    m_sliceTimer.stop();
    // The old rows leave the list and the screen at once and are deleted a slice at a time,
    // as a closed window's are: deleting thousands at once would hold the host's GUI thread.
    const QList<QAbstractButton *> rows = takeRows();
    for (QAbstractButton *row : rows) {
        if (!row->isHidden())
            row->hide();
    }
    // They are the items above the closing stretch; taken from the front, each costs alike.
    while (m_pLayout->count() > 1)
        delete m_pLayout->takeAt(0);
    m_bPlacing = false;
    m_pLayout->setEnabled(true);
    m_pLayout->layOutRowsAgain();
    m_listReleasing += rows;
    if (!m_listReleasing.isEmpty())
        m_releaseTimer.start();
    m_vecOrder.clear();
    m_nNextRow = 0;
    m_bPopulated = false;
}

void CMessageRowList::Release()
{
    m_sliceTimer.stop();
    m_iconTimer.stop();
    m_bReleasing = true;
    // They go a slice at a time, top down, with the list no longer laid out.
    m_pLayout->setEnabled(false);
    m_releaseTimer.start();
}

void CMessageRowList::releaseNextSlice()
{
    if (m_bReleasing && m_bPopulated) {
        // Taking the rows out of their group costs as many rows as there are: a turn of its own.
        m_listReleasing += takeRows();
        m_bPopulated = false;
        m_releaseTimer.start();
        return;
    }
    if (m_nDeletedSinceReturn >= kRowsPerReturn) {
        // A turn of its own, so that it adds to no slice.
        returnFreedPages();
        m_nDeletedSinceReturn = 0;
        m_releaseTimer.start();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (!m_listReleasing.isEmpty() && slice.elapsed() < kSliceBudgetMs && m_nDeletedSinceReturn < kRowsPerReturn) {
        releaseRow(m_listReleasing.takeFirst());
        ++m_nDeletedSinceReturn;
    }
    settleFreedBlocks();
    if (!m_listReleasing.isEmpty() || m_nDeletedSinceReturn >= kRowsPerReturn) {
        m_releaseTimer.start();
        return;
    }
    returnFreedPages();
    m_nDeletedSinceReturn = 0;
    if (m_bReleasing)
        emit released();
}

void CMessageRowList::releaseRow(QAbstractButton *row)
{
    // The row's item in the box goes with it: made with the row and kept past it, each item
    // would split the row's freed memory from its neighbours', and each return of the freed
    // pages to the system would cost a call for every row. Rows go top down, as their items
    // stand; those of a list replaced while open have left the box already.
    if (m_pLayout->count() > 1 && m_pLayout->itemAt(0)->widget() == row)
        delete m_pLayout->takeAt(0);
    delete row;
}

void CMessageRowList::requestPendingIcons()
{
    while (m_nIconsRequested < m_vecRows.size()) {
        CMessageItem *row = m_vecRows.at(m_nIconsRequested++);
        if (!m_iconsAhead.remove(row))
            requestIcon(row);
    }
}

void CMessageRowList::requestIconOf(int id)
{
    // A row chosen before its icon was asked for asks now: its picture pane asks for its
    // picture now, and an icon of the same address shares that download.
    auto *row = qobject_cast<CMessageItem *>(m_buttonGroup->button(id));
    if (!row || m_bIconsFlowing || m_iconsAhead.contains(row) || positionOf(row) < m_nIconsRequested)
        return;
    m_iconsAhead.insert(row);
    requestIcon(row);
}

void CMessageRowList::requestIcon(CMessageItem *row)
{
    const QLabel *icon = row->ui().m_pLabelIcon;
    const CPictureStore::Target target{icon->size(), icon->devicePixelRatioF()};
    m_pPictures->FetchIcon(row->messageInfo().thumbnail_url, target, row, [row](const CPictureStore::Picture &picture) {
        if (picture.movie)
            row->SetMovie(picture.movie);
        else
            row->SetIcon(picture.still);
    });
}
