#include "ui/CAdvPushDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "analytics/UsageEventRow.h"
#include "config/DiagnosticLog.h"
#include "config/InstallIniFile.h"
#include "config/PathConfig.h"
#include "messages/LoadState.h"
#include "messages/STMessageInfo.h"
#include "ui/CAdvPushDialogAccess.h"
#include "ui/CMeTipBubble.h"
#include "ui/CMessageItem.h"
#include "ui/CMessageLink.h"
#include "ui/CMessageRowList.h"
#include "ui/CStyleWidgetTitle.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

namespace {
constexpr int kDefaultDialogWidth = 749;
constexpr int kDefaultDialogHeight = 395;
constexpr int kDefaultScrollAreaWidth = 289;
constexpr int kLoadingGifSize = 128;
constexpr int kAutoSelectPressMs = 100;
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

/// A language name is a file name in the language folder, never a path.
bool isPlainName(const QString &language)
{
    return !language.contains(QLatin1Char('/')) && !language.contains(QLatin1Char('\\'))
        && !language.contains(QLatin1String(".."));
}
} // namespace

CAdvPushDialog::CAdvPushDialog(CMessageWindowSource *manager, const QPoint &pos, QWidget *parent)
    : CStyleDialog(parent)
    , m_pManager(manager)
{
    // Before the form is built, so that every child inherits the direction.
    if (manager && manager->rtlLanguages().contains(manager->language()))
        setLayoutDirection(Qt::RightToLeft);
    m_ui.setupUi(this);
    new CAdvPushDialogAccess(this);
    m_ui.m_pTitleBar->setEnabledMouseDrag(this, true);
    m_posHost = pos;

    m_pLoadingMovie = new QMovie(PathConfig::GetSkinPath() + QLatin1String(kLoadingFile), QByteArray(), m_ui.m_pLabelGif);
    m_pLoadingMovie->setScaledSize(QSize(kLoadingGifSize, kLoadingGifSize));
    m_ui.m_pLabelGif->setMovie(m_pLoadingMovie);

    m_pPictures = new CPictureStore(manager ? manager->networkManager() : nullptr, this);
    m_pRows = new CMessageRowList(m_ui.scrollArea, m_ui.m_pListLayout, m_pPictures,
                                  [this](quint64 generation, int index) { return recordOf(generation, index); }, this);

    m_ui.bottom_widget->hide();
    m_ui.m_pListLayout->addStretch(1);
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
        m_pManager->connectListChanged(this, [this] { checkMessage(); });
    connect(m_ui.m_pLabelImage, &RQUI::ClickableLabel::clicked, this, &CAdvPushDialog::SlotOpenUrl);
    connect(m_ui.label_msg_text, &ElidedLabel::signalClicked, this, &CAdvPushDialog::SlotOpenUrl);
    connect(m_ui.bottom_close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_pRows, &CMessageRowList::rowPressed, this, &CAdvPushDialog::itemClicked);
    connect(m_pRows, &CMessageRowList::released, this, &QObject::deleteLater);
    // The title bar's close button closes the window like every other way of closing, and
    // ShowUI reports every close once, when the modal run ends.
}

void CAdvPushDialog::setupUiText(const QString &language)
{
    CAdvPushDialogAccess::Of(this)->SetLanguage(language);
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

const QButtonGroup &CAdvPushDialog::buttonGroup() const
{
    return *m_pRows->group();
}

void CAdvPushDialog::populateMessageItem()
{
    // The rows already show this list; a second set must never appear beside them.
    if (rowsShowCurrentList())
        return;
    m_pRows->Clear();
    clearDetail();

    int firstShow = -1;
    QVector<int> order = rowOrder(m_pManager->messages(), &firstShow);
    setProperty(kFirstShowProperty, firstShow);
    if (order.size() > kMaxShownRows) {
        mcWarning() << "message center: showing the first" << kMaxShownRows << "of" << order.size() << "messages";
        order.resize(kMaxShownRows);
    }
    m_pRows->Populate(order, m_pManager->listGeneration(), qMax(m_nDialogHeight, height()));
    // A window on screen builds the rest at once; a new one after its first paint.
    if (isVisible())
        m_pRows->StartSlices();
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
    if (QAbstractButton *row = m_pRows->group()->button(index)) {
        // Scrolled to first, so that a list rebuilt while open shows the row and gives it the focus.
        m_ui.scrollArea->ensureWidgetVisible(row, 0, 0);
        row->animateClick(kAutoSelectPressMs);
    }
}

// The manager marks every record of the message; a list may show it under two push ids.
void CAdvPushDialog::markRowsRead(int messageId)
{
    const QList<CMessageItem *> rows = m_pRows->rowsOf(messageId);
    for (CMessageItem *row : rows)
        row->SetReaded();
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
    if (m_pManager->isMessageRead(record->id))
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
    return m_pRows->isPopulated() && m_pManager && m_pManager->isCurrentList(m_pRows->generation());
}

const STMessageInfo *CAdvPushDialog::currentRecord(int id) const
{
    return recordOf(m_pRows->generation(), id);
}

const STMessageInfo *CAdvPushDialog::recordOf(quint64 generation, int id) const
{
    // The manager answers whether generation is still its list; rows come from that list only.
    return m_pRows->isPopulated() && m_pManager ? m_pManager->messageAt(generation, id) : nullptr;
}

void CAdvPushDialog::dropPendingReplies()
{
    m_pPictures->AbortDownloads();
}

void CAdvPushDialog::requestPicture(int id, const QString &address)
{
    const quint64 generation = m_pRows->generation();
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
    const int id = m_pRows->group()->checkedId();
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
        if (auto *row = qobject_cast<CMessageItem *>(focusWidget()); row && row->group() == m_pRows->group()) {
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
    m_pRows->StartSlices();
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
    dropPendingReplies();
    if (m_pManager)
        disconnect(m_pManager.object(), nullptr, this, nullptr);
    m_bReleasing = true;
    // Deleting thousands of rows at once would hold the host's GUI thread: they go a slice
    // at a time, then the window.
    m_pRows->Release();
}

void CAdvPushDialog::done(int result)
{
    // A closed window waits for its deletion; until then it must not follow new loads.
    if (m_pManager)
        disconnect(m_pManager.object(), nullptr, this, nullptr);
    dropPendingReplies();
    m_pRows->StopSlices();
    QDialog::done(result);
}
