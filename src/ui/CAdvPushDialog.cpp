#include "ui/CAdvPushDialog.h"

#include <algorithm>
#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "analytics/UsageEventRow.h"
#include "config/InstallIniFile.h"
#include "config/PathConfig.h"
#include "plugin/CMessageManager.h"
#include "plugin/DiagnosticLog.h"
#include "ui/CMeTipBubble.h"
#include "ui/CMessageItem.h"
#include "ui/CMessageLink.h"
#include "ui/CStyleWidgetTitle.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

namespace {
constexpr int kDefaultDialogWidth = 749;
constexpr int kDefaultDialogHeight = 395;
constexpr int kDefaultScrollAreaWidth = 289;
constexpr int kLoadingGifSize = 128;
constexpr int kRowStretch = 32;
constexpr int kAutoSelectPressMs = 100;
// Rows are built in slices of about this many milliseconds, a row at a time: a row that
// grows one of Qt's tables of widgets may itself take a few milliseconds, and the slice
// that ends with it stays within one frame.
constexpr int kSliceBudgetMs = 2;
constexpr int kMinimumRowHeight = 40;
// More rows than this would cost the host more memory than any reader needs.
constexpr int kMaxShownRows = 10000;

constexpr int kTipBubbleMaxWidth = 250;
constexpr int kTipOffsetX = -40;
constexpr int kTipOffsetY = 15;

constexpr char kLoadingFile[] = "loading.gif";
constexpr char kFirstShowProperty[] = "first_show";
constexpr char kCurrentIdProperty[] = "current_id";
constexpr char kToolTipProperty[] = "ToolTip";
constexpr char kMessagePaneName[] = "widget_msg_content";

constexpr char kLanguageGroup[] = "language";
constexpr char kKeyTitle[] = "Message Center";
constexpr char kKeyLoading[] = "Loading";
constexpr char kKeyLoadFailure[] = "Load failure";
constexpr char kKeyNoMessage[] = "No new message. Enjoy the program!";
constexpr char kKeyClose[] = "Close";

constexpr char kEventModule[] = "mc_popup";
constexpr char kEventListClick[] = "list_click";
constexpr char kEventDetailClick[] = "detail_click";

/**
 * The message indexes from the top of the list down: top messages above the others, each
 * group newest (last in the list) first. firstShow is the index to select on opening: the
 * last top message, or -1 without one.
 */
QVector<int> rowOrder(const std::vector<STMessageInfo> &messages, int *firstShow)
{
    QVector<int> order;
    order.reserve(int(messages.size()));
    for (int i = int(messages.size()) - 1; i >= 0; --i) {
        if (messages[size_t(i)].is_top)
            order.append(i);
    }
    *firstShow = order.isEmpty() ? -1 : order.first();
    for (int i = int(messages.size()) - 1; i >= 0; --i) {
        if (!messages[size_t(i)].is_top)
            order.append(i);
    }
    return order;
}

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

/// A language name is a file name in the language folder, never a path.
bool isPlainName(const QString &language)
{
    return !language.contains(QLatin1Char('/')) && !language.contains(QLatin1Char('\\'))
        && !language.contains(QLatin1String(".."));
}
} // namespace

CAdvPushDialog::CAdvPushDialog(CMessageManager *manager, const QPoint &pos, QWidget *parent)
    : CStyleDialog(parent)
    , m_pManager(manager)
{
    // Before the form is built, so that every child inherits the direction.
    if (manager && manager->rtlLanguages().contains(manager->language()))
        setLayoutDirection(Qt::RightToLeft);
    m_ui.setupUi(this);
    m_ui.m_pTitleBar->setEnabledMouseDrag(this, true);
    m_posHost = pos;

    m_pLoadingMovie = new QMovie(PathConfig::GetSkinPath() + QLatin1String(kLoadingFile), QByteArray(), m_ui.m_pLabelGif);
    m_pLoadingMovie->setScaledSize(QSize(kLoadingGifSize, kLoadingGifSize));
    m_ui.m_pLabelGif->setMovie(m_pLoadingMovie);

    m_pPictures = new CPictureStore(manager ? manager->networkManager() : nullptr, this);
    m_pButtonGroup = new QButtonGroup(this);
    connect(m_pButtonGroup, &QButtonGroup::idPressed, this, &CAdvPushDialog::itemClicked);

    m_ui.bottom_widget->hide();
    m_ui.m_pListLayout->addStretch(1);
    m_sliceTimer.setSingleShot(true);
    connect(&m_sliceTimer, &QTimer::timeout, this, &CAdvPushDialog::buildNextSlice);
    m_releaseTimer.setSingleShot(true);
    connect(&m_releaseTimer, &QTimer::timeout, this, &CAdvPushDialog::releaseNextSlice);
    connectSignals();

    m_nDialogWidth = kDefaultDialogWidth;
    m_nDialogHeight = kDefaultDialogHeight;
    m_nScrollAreaWidth = kDefaultScrollAreaWidth;
    checkMessage();
}

CAdvPushDialog::~CAdvPushDialog() = default;

void CAdvPushDialog::connectSignals()
{
    if (m_pManager)
        connect(m_pManager, &CMessageManager::signalUpdateStatusChanged, this, &CAdvPushDialog::checkMessage);
    connect(m_ui.m_pLabelImage, &RQUI::ClickableLabel::clicked, this, &CAdvPushDialog::SlotOpenUrl);
    connect(m_ui.label_msg_text, &ElidedLabel::signalClicked, this, &CAdvPushDialog::SlotOpenUrl);
    connect(m_ui.bottom_close, &QPushButton::clicked, this, &QDialog::close);
    const QScrollBar *scrollBar = m_ui.scrollArea->verticalScrollBar();
    connect(scrollBar, &QScrollBar::valueChanged, this, &CAdvPushDialog::updateShownRows);
    connect(scrollBar, &QScrollBar::rangeChanged, this, &CAdvPushDialog::updateShownRows);
    // The title bar's close button closes the window like every other way of closing, and
    // ShowUI reports every close once, when the modal run ends.
}

void CAdvPushDialog::setupUiText(const QString &language)
{
    if (!isPlainName(language))
        return;
    InstallIniFile texts(PathConfig::GetLanguageConfigPath() + language + QLatin1String(".ini"));
    if (!texts.isReadable())
        return;
    texts.beginGroup(QLatin1String(kLanguageGroup));
    m_ui.m_pTitleBar->setText(texts.text(QLatin1String(kKeyTitle)));
    m_ui.m_pLabelLoading->setText(texts.text(QLatin1String(kKeyLoading)));
    m_ui.m_pLabelFailure->setText(texts.text(QLatin1String(kKeyLoadFailure)));
    m_ui.m_pLabelEmptyText->setText(texts.text(QLatin1String(kKeyNoMessage)));
    m_ui.bottom_close->setText(texts.text(QLatin1String(kKeyClose)));
    texts.endGroup();
}

void CAdvPushDialog::setShadowColor(const QColor &color)
{
    m_colorShadow = color;
    setStyleShadowColor(color);
}

void CAdvPushDialog::setShadowWidth(double width)
{
    m_dShadowWidth = width;
    setStyleShadowWidth(width);
}

void CAdvPushDialog::setShowBottomWidget(bool show)
{
    m_bShowBottomWidget = show;
    m_ui.bottom_widget->setVisible(show);
    m_ui.bottom_line->setVisible(show);
}

void CAdvPushDialog::checkMessage()
{
    const int state = m_pManager ? m_pManager->loadState() : LoadState::NotLoaded;
    // The loading page's animation runs only while that page shows.
    m_pLoadingMovie->stop();
    if (state == LoadState::NotLoaded || state == LoadState::Loading) {
        m_ui.msgBackWidget->setCurrentIndex(RQUI::RQCAdvPushDialogUI::PageLoading);
        m_pLoadingMovie->start();
    } else if (state == LoadState::Failed) {
        m_ui.msgBackWidget->setCurrentIndex(RQUI::RQCAdvPushDialogUI::PageFailed);
    } else {
        populateMessageItem();
        m_ui.msgBackWidget->setCurrentIndex(m_pManager->messages().empty() ? RQUI::RQCAdvPushDialogUI::PageEmpty
                                                                           : RQUI::RQCAdvPushDialogUI::PageList);
    }
    autoSelectItemOnShow();
}

void CAdvPushDialog::populateMessageItem()
{
    // The rows already show this list; a second set must never appear beside them.
    if (rowsShowCurrentList())
        return;
    clearRows();

    int firstShow = -1;
    m_vecRowOrder = rowOrder(m_pManager->messages(), &firstShow);
    setProperty(kFirstShowProperty, firstShow);
    if (m_vecRowOrder.size() > kMaxShownRows) {
        mcWarning() << "message center: showing the first" << kMaxShownRows << "of" << m_vecRowOrder.size()
                    << "messages";
        m_vecRowOrder.resize(kMaxShownRows);
    }
    m_nRowsGeneration = m_pManager->listGeneration();
    m_bRowsBuilt = true;
    m_bListSized = false;
    m_nNextRow = 0;
    // The first screenful now, so that the window paints at once whatever the list's length;
    // the rest in slices between the events of the GUI thread.
    buildRows(1);
    buildRows(firstScreenRows() - 1);
    // A window on screen builds the rest at once; a new one after its first paint.
    if (isVisible())
        startSlices();
}

void CAdvPushDialog::startSlices()
{
    if (m_bRowsBuilt && !m_bReleasing && m_nNextRow < m_vecRowOrder.size() && !m_sliceTimer.isActive())
        m_sliceTimer.start();
}

int CAdvPushDialog::firstScreenRows() const
{
    // As many rows as the window's height holds at the height the first row asks for (never
    // less than its icon), and one more for the row cut by the bottom edge.
    const QAbstractButton *first = m_pButtonGroup->buttons().value(0);
    const int rowHeight = qMax(kMinimumRowHeight, first ? first->sizeHint().height() : 0);
    return qMax(m_nDialogHeight, height()) / rowHeight + 1;
}

void CAdvPushDialog::buildRows(int count)
{
    const int end = qMin(m_vecRowOrder.size(), m_nNextRow + count);
    const bool shown = m_ui.scrollAreaWidgetContents->isVisible();
    while (m_nNextRow < end)
        buildRow(shown);
    finishRows(shown);
}

void CAdvPushDialog::buildRow(bool shown)
{
    const int index = m_vecRowOrder.at(m_nNextRow++);
    // Made in the list it belongs to: moved there, each row would be styled twice.
    auto *row = new CMessageItem(m_pManager->messages()[size_t(index)], m_ui.scrollAreaWidgetContents);
    // A hidden row keeps its place, so that the list is as long as all its rows.
    QSizePolicy policy = row->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    row->setSizePolicy(policy);
    // Rows go top to bottom, each above the closing stretch.
    QVBoxLayout *layout = m_ui.m_pListLayout;
    layout->insertWidget(layout->count() - 1, row, kRowStretch);
    m_pButtonGroup->addButton(row, index);
    m_vecRows.append(row);
    if (shown) {
        // Polished here, so that the row asks for the size it will be shown at; shown
        // only once it comes near the part of the list on screen.
        row->ensurePolished();
        row->hide();
    }
    // The layout keeps each row's sizes once asked; asked here, the pass at the end of
    // the build finds them all and costs no row's own layout.
    layout->itemAt(layout->count() - 2)->maximumSize();
    if (!layout->isEnabled())
        placeBelowLastRow(row);
    requestIcon(row);
}

void CAdvPushDialog::finishRows(bool shown)
{
    if (shown)
        updateShownRows();
    else
        m_nShownEnd = m_vecRows.size();
}

void CAdvPushDialog::updateShownRows()
{
    // Every widget shown costs the host's GUI thread at each change of the window's state,
    // its hiding above all: only the rows within a screenful of the visible part are shown.
    const QWidget *contents = m_ui.scrollAreaWidgetContents;
    if (m_bReleasing || !contents->isVisible())
        return;
    const int top = -contents->y();
    const int height = m_ui.scrollArea->viewport()->height();
    const auto [begin, end] = rowsBetween(top - height, top + 2 * height);
    for (int i = m_nShownBegin; i < m_nShownEnd; ++i) {
        if (i < begin || i >= end)
            m_vecRows.at(i)->hide();
    }
    for (int i = begin; i < end; ++i) {
        if (i < m_nShownBegin || i >= m_nShownEnd)
            m_vecRows.at(i)->show();
    }
    m_nShownBegin = begin;
    m_nShownEnd = end;
}

std::pair<int, int> CAdvPushDialog::rowsBetween(int top, int bottom) const
{
    // The rows are placed top down, so their positions are sorted.
    const auto first = std::partition_point(m_vecRows.cbegin(), m_vecRows.cend(),
                                            [top](const QWidget *row) { return row->geometry().bottom() < top; });
    const auto last = std::partition_point(first, m_vecRows.cend(),
                                           [bottom](const QWidget *row) { return row->geometry().top() <= bottom; });
    return {int(first - m_vecRows.cbegin()), int(last - m_vecRows.cbegin())};
}

void CAdvPushDialog::placeBelowLastRow(QWidget *row)
{
    // Where the list's box layout puts a row appended at the bottom of a list that has
    // room for it: below the last row, at its size hint, as wide as the list lets it be.
    QVBoxLayout *layout = m_ui.m_pListLayout;
    const QMargins margins = layout->contentsMargins();
    QWidget *contents = m_ui.scrollAreaWidgetContents;
    const int width = qBound(row->minimumWidth(), contents->width() - margins.left() - margins.right(), row->maximumWidth());
    const int height = qBound(row->minimumHeight(), row->sizeHint().height(), row->maximumHeight());
    row->setGeometry(margins.left(), m_nNextRowTop, width, height);
    m_nNextRowTop += height + layout->spacing();
}

void CAdvPushDialog::buildNextSlice()
{
    if (!rowsShowCurrentList())
        return;
    QVBoxLayout *layout = m_ui.m_pListLayout;
    if (layout->isEnabled()) {
        // While the rest is built the list is not laid out: each pass of its layout costs as
        // many rows as there are, and so would each slice. The new rows are placed where the
        // layout would put them, and the layout runs once more at the end.
        layout->activate();
        layout->setEnabled(false);
        const QWidget *last = m_vecRows.last();
        m_nNextRowTop = last->geometry().bottom() + 1 + layout->spacing();
    }
    // A step that costs as many rows as there are takes a turn of the event loop of its own.
    if (m_nNextRow < m_vecRowOrder.size()) {
        if (!holdListHeight())
            buildSlice();
        m_sliceTimer.start();
    } else if (sizeListToRows()) {
        m_sliceTimer.start();
    } else {
        layout->setEnabled(true);
        layout->activate();
        updateShownRows();
    }
}

void CAdvPushDialog::buildSlice()
{
    QElapsedTimer slice;
    slice.start();
    const bool shown = m_ui.scrollAreaWidgetContents->isVisible();
    do
        buildRow(shown);
    while (m_nNextRow < m_vecRowOrder.size() && slice.elapsed() < kSliceBudgetMs);
    finishRows(shown);
    settleFreedBlocks();
}

int CAdvPushDialog::listBottomMargin() const
{
    const QVBoxLayout *layout = m_ui.m_pListLayout;
    return layout->contentsMargins().bottom() - layout->spacing();
}

bool CAdvPushDialog::holdListHeight()
{
    // Each resize of the list has the scroll area ask the layout for its size, which costs
    // as many rows as there are: the list is held at the height the whole list will likely
    // take, and raised again only when the rows outgrow that.
    QWidget *contents = m_ui.scrollAreaWidgetContents;
    const int built = m_nNextRowTop + listBottomMargin();
    if (contents->minimumHeight() >= built)
        return false;
    const qint64 likely = qint64(m_nNextRowTop) * m_vecRowOrder.size() / m_nNextRow + listBottomMargin();
    contents->setMinimumHeight(int(qBound<qint64>(built, likely, QWIDGETSIZE_MAX)));
    return true;
}

bool CAdvPushDialog::sizeListToRows()
{
    if (m_bListSized)
        return false;
    m_bListSized = true;
    QWidget *contents = m_ui.scrollAreaWidgetContents;
    contents->setMinimumHeight(0);
    contents->resize(contents->width(), m_nNextRowTop + listBottomMargin());
    return true;
}

void CAdvPushDialog::clearRows()
{
    m_sliceTimer.stop();
    QVBoxLayout *layout = m_ui.m_pListLayout;
    layout->setEnabled(true);
    m_ui.scrollAreaWidgetContents->setMinimumHeight(0);
    // The old rows leave the list and the screen at once and are deleted a slice at a time,
    // as a closed window's are: deleting thousands at once would hold the host's GUI thread.
    const QList<QAbstractButton *> rows = takeRows();
    for (QAbstractButton *row : rows) {
        if (!row->isHidden())
            row->hide();
    }
    // They are the items above the closing stretch; taken from the front, each costs alike.
    while (layout->count() > 1)
        delete layout->takeAt(0);
    m_listReleasing += rows;
    if (!m_listReleasing.isEmpty())
        m_releaseTimer.start();
    m_vecRowOrder.clear();
    m_nNextRow = 0;
    m_bRowsBuilt = false;
    clearDetail();
}

void CAdvPushDialog::clearDetail()
{
    m_ui.m_pLabelImage->setImage(QPixmap());
    m_ui.m_pLabelImage->setMovie(nullptr);
    m_ui.m_pLabelImage->setProperty(kCurrentIdProperty, QVariant());
}

void CAdvPushDialog::autoSelectItemOnShow()
{
    const int count = rowsShowCurrentList() ? int(m_pManager->messages().size()) : 0;
    const int first = property(kFirstShowProperty).toInt();
    const int index = (first >= 0 && first < count) ? first : count - 1;
    if (QAbstractButton *row = m_pButtonGroup->button(index))
        row->animateClick(kAutoSelectPressMs);
}

// The manager marks every record of the message; a list may show it under two push ids.
void CAdvPushDialog::markRowsRead(int messageId)
{
    const QList<QAbstractButton *> rows = m_pButtonGroup->buttons();
    for (QAbstractButton *button : rows) {
        auto *row = qobject_cast<CMessageItem *>(button);
        if (row && row->messageInfo().id == messageId)
            row->SetReaded();
    }
}

void CAdvPushDialog::itemClicked(int id)
{
    if (shownPictureId() == id)
        return;
    const STMessageInfo *record = currentRecord(id);
    if (!record)
        return;
    clearDetail();
    m_ui.m_pLabelImage->setProperty(kCurrentIdProperty, id);

    m_pManager->MarkMessageRead(record->id);
    markRowsRead(record->id);
    m_pManager->SendMCListTag(UsageEventRow::MessageLabel(record->title, record->push_date), QLatin1String(kEventListClick), QLatin1String(kEventModule));

    // The host's callback ran in between: look the record up again.
    record = currentRecord(id);
    if (!record)
        return;
    m_ui.label_msg_text->setText(record->content);
    m_ui.label_msg_text->setProperty(kToolTipProperty, record->content);
    m_ui.label_msg_text->setVisible(!record->content.trimmed().isEmpty());
    showPicture(id, *record);
}

void CAdvPushDialog::showPicture(int id, const STMessageInfo &message)
{
    // A message without a picture shows its text alone.
    const QString address = message.image_url.trimmed();
    m_ui.m_pLabelImage->setVisible(!address.isEmpty());
    if (address.isEmpty())
        return;
    m_ui.m_pLabelImage->showLoading();
    requestPicture(id, address);
}

void CAdvPushDialog::showPictureFailed()
{
    m_ui.m_pLabelImage->showFailed();
    // Choosing the row again retries.
    m_ui.m_pLabelImage->setProperty(kCurrentIdProperty, -1);
}

int CAdvPushDialog::shownPictureId() const
{
    const QVariant current = m_ui.m_pLabelImage->property(kCurrentIdProperty);
    return current.isValid() ? current.toInt() : -1;
}

bool CAdvPushDialog::rowsShowCurrentList() const
{
    // A reload replaces the list on this thread, in one step, when its result is in; until
    // then the rows on screen are the manager's list and stay usable.
    return m_bRowsBuilt && m_pManager && m_pManager->isCurrentList(m_nRowsGeneration);
}

const STMessageInfo *CAdvPushDialog::currentRecord(int id) const
{
    return recordOf(m_nRowsGeneration, id);
}

const STMessageInfo *CAdvPushDialog::recordOf(quint64 generation, int id) const
{
    // The manager answers whether generation is still its list; rows come from that list only.
    return m_bRowsBuilt && m_pManager ? m_pManager->messageAt(generation, id) : nullptr;
}

void CAdvPushDialog::dropPendingReplies()
{
    m_pPictures->AbortDownloads();
}

void CAdvPushDialog::requestIcon(CMessageItem *row)
{
    const QLabel *icon = row->ui().m_pLabelIcon;
    const CPictureStore::Target target{icon->size(), icon->devicePixelRatioF()};
    m_pPictures->FetchIcon(row->messageInfo().thumbnail_url, target, row,
                           [row](const CPictureStore::Picture &picture) { onIconReady(row, picture); });
}

void CAdvPushDialog::onIconReady(CMessageItem *row, const CPictureStore::Picture &picture)
{
    if (picture.movie)
        row->SetMovie(picture.movie);
    else
        row->SetIcon(picture.still);
}

void CAdvPushDialog::requestPicture(int id, const QString &address)
{
    const quint64 generation = m_nRowsGeneration;
    m_pPictures->FetchPicture(address, [this] { return pictureTarget(); }, this,
                              [this, id, generation](const CPictureStore::Picture &picture) {
                                  onPictureReady(picture, id, generation);
                              });
}

CPictureStore::Target CAdvPushDialog::pictureTarget() const
{
    const RQUI::ClickableLabel *label = m_ui.m_pLabelImage;
    // At most the message pane inside its margins, measured as laid out now; the label's own
    // height waits for the text's first paint. A window not shown yet bounds it by its own size.
    const auto *pane = findChild<QWidget *>(QLatin1String(kMessagePaneName));
    if (!label->isVisible() || !pane || !pane->layout())
        return {size(), label->devicePixelRatioF()};
    m_ui.m_pMainLayout->activate();
    return {pane->size().shrunkBy(pane->layout()->contentsMargins()), label->devicePixelRatioF()};
}

void CAdvPushDialog::onPictureReady(const CPictureStore::Picture &picture, int id, quint64 generation)
{
    // A picture for an earlier list, or for a row the user has left, changes nothing.
    if (shownPictureId() != id || !recordOf(generation, id))
        return;
    if (picture.movie)
        m_ui.m_pLabelImage->SetMovie(picture.movie);
    else if (!picture.still.isNull())
        m_ui.m_pLabelImage->setImage(picture.still);
    else
        showPictureFailed();
}

void CAdvPushDialog::SlotOpenUrl()
{
    const int id = m_pButtonGroup->checkedId();
    if (id < 0)
        return;
    const STMessageInfo *record = currentRecord(id);
    if (!record)
        return;
    const STMessageInfo message = *record;
    m_pManager->SendMCListTag(UsageEventRow::MessageLabel(message.title, message.push_date), QLatin1String(kEventDetailClick), QLatin1String(kEventModule));

    const QUrl url(CMessageLink::BuildLink(message, m_pManager->memberToken(), m_pManager->msgUrl()), QUrl::TolerantMode);
    if (!CMessageLink::IsWebLink(url)) {
        mcWarning() << "message center: not opening a link that is not http or https:" << url.scheme();
        return;
    }
    QDesktopServices::openUrl(url);
}

bool CAdvPushDialog::event(QEvent *event)
{
    const bool result = CStyleDialog::event(event);
    if (event->type() == QEvent::Resize && !m_bSized) {
        m_bSized = true;
        m_ui.scrollArea->setFixedWidth(m_nScrollAreaWidth);
        m_ui.scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_ui.scrollArea->viewport()->setAttribute(Qt::WA_TranslucentBackground);
        resize(m_nDialogWidth, m_nDialogHeight);
    }
    return result;
}

bool CAdvPushDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The event type first: a property lookup for each of a row's many events costs more.
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        if (const QVariant tip = watched->property(kToolTipProperty); tip.isValid())
            showTipBubble(tip.toString());
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (m_pTipBubble && watched->property(kToolTipProperty).isValid())
            m_pTipBubble->hide();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void CAdvPushDialog::showTipBubble(const QString &text)
{
    // A text that was never elided has an empty tip: there is nothing to show.
    if (text.isEmpty())
        return;
    if (!m_pTipBubble) {
        m_pTipBubble = new CMeTipBubble(this, QStringLiteral("tipbubble"));
        m_pTipBubble->setMaximumWidth(kTipBubbleMaxWidth);
        m_pTipBubble->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_pTipBubble->setAttribute(Qt::WA_TranslucentBackground);
    }
    m_pTipBubble->SetText(text);
    m_pTipBubble->move(QCursor::pos() + QPoint(kTipOffsetX, kTipOffsetY));
    m_pTipBubble->setWidthFixed(false);
    m_pTipBubble->show();
}

void CAdvPushDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
    case Qt::Key_Enter:
        // Swallowed: the window closes only through its close buttons.
        event->accept();
        return;
    case Qt::Key_Return:
        // Return chooses the focused row. The rows are not the dialog's auto-default buttons:
        // each change of the default button would visit every row.
        if (auto *row = qobject_cast<CMessageItem *>(focusWidget()); row && row->group() == m_pButtonGroup) {
            row->click();
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CAdvPushDialog::paintEvent(QPaintEvent *event)
{
    CStyleDialog::paintEvent(event);
    // The first screenful is on its way to the screen: the rest of the rows may follow.
    startSlices();
}

void CAdvPushDialog::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
}

void CAdvPushDialog::showEvent(QShowEvent *event)
{
    if (const QMainWindow *mainWindow = firstMainWindow())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), mainWindow->geometry()));
    QDialog::showEvent(event);
    keepOnScreen();
}

void CAdvPushDialog::keepOnScreen()
{
    const QRect frame = frameGeometry();
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    // The whole window, frame included, inside the screen's usable part; a window larger
    // than that keeps its top-left corner (and so its title bar) on the screen.
    const QRect area = screen->availableGeometry();
    QRect kept = frame;
    if (kept.right() > area.right())
        kept.moveRight(area.right());
    if (kept.bottom() > area.bottom())
        kept.moveBottom(area.bottom());
    if (kept.left() < area.left())
        kept.moveLeft(area.left());
    if (kept.top() < area.top())
        kept.moveTop(area.top());
    if (kept.topLeft() != frame.topLeft())
        move(kept.topLeft());
}

QMainWindow *CAdvPushDialog::firstMainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *mainWindow = qobject_cast<QMainWindow *>(window))
            return mainWindow;
    }
    return nullptr;
}

void CAdvPushDialog::releaseLater()
{
    m_sliceTimer.stop();
    dropPendingReplies();
    if (m_pManager)
        disconnect(m_pManager, nullptr, this, nullptr);
    m_bReleasing = true;
    // Deleting thousands of rows at once would hold the host's GUI thread; they go a
    // slice at a time, top down, with the list no longer laid out, then the window.
    m_ui.m_pListLayout->setEnabled(false);
    m_releaseTimer.start();
}

QList<QAbstractButton *> CAdvPushDialog::takeRows()
{
    // A group forgets each deleted button with a search of all its buttons; a group that
    // goes forgets them all in one pass.
    const QList<QAbstractButton *> rows = m_pButtonGroup->buttons();
    delete std::exchange(m_pButtonGroup, new QButtonGroup(this));
    connect(m_pButtonGroup, &QButtonGroup::idPressed, this, &CAdvPushDialog::itemClicked);
    m_vecRows.clear();
    m_nShownBegin = 0;
    m_nShownEnd = 0;
    return rows;
}

void CAdvPushDialog::releaseNextSlice()
{
    if (m_bReleasing && m_bRowsBuilt) {
        // Taking the rows out of their group costs as many rows as there are: a turn of its own.
        m_listReleasing += takeRows();
        m_bRowsBuilt = false;
        m_releaseTimer.start();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (!m_listReleasing.isEmpty() && slice.elapsed() < kSliceBudgetMs)
        delete m_listReleasing.takeFirst();
    settleFreedBlocks();
    if (!m_listReleasing.isEmpty())
        m_releaseTimer.start();
    else if (m_bReleasing)
        deleteLater();
}

void CAdvPushDialog::done(int result)
{
    // A closed window waits for its deletion; until then it must not follow new loads.
    if (m_pManager)
        disconnect(m_pManager, nullptr, this, nullptr);
    dropPendingReplies();
    m_sliceTimer.stop();
    QDialog::done(result);
}
