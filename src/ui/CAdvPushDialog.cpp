#include "ui/CAdvPushDialog.h"

#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeDatabase>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScrollArea>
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
#include "ui/CPictureCheck.h"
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

constexpr int kTipBubbleMaxWidth = 250;
constexpr int kTipOffsetX = -40;
constexpr int kTipOffsetY = 15;

constexpr char kLoadingFile[] = "loading.gif";
constexpr char kGifSuffix[] = "gif";
constexpr char kFirstShowProperty[] = "first_show";
constexpr char kCurrentIdProperty[] = "current_id";
constexpr char kToolTipProperty[] = "ToolTip";

constexpr char kLanguageGroup[] = "language";
constexpr char kKeyTitle[] = "Message Center";
constexpr char kKeyLoading[] = "Loading";
constexpr char kKeyLoadFailure[] = "Load failure";
constexpr char kKeyNoMessage[] = "No new message. Enjoy the program!";
constexpr char kKeyClose[] = "Close";

constexpr char kEventModule[] = "mc_popup";
constexpr char kEventListClick[] = "list_click";
constexpr char kEventDetailClick[] = "detail_click";
constexpr char kEventClose[] = "mc_close";

/// States in which the window shows the list; the others show loading or failure.
bool showsList(int loadState)
{
    return loadState != LoadState::NotLoaded && loadState != LoadState::Loading && loadState != LoadState::Failed;
}

QString urlSuffix(const QString &url)
{
    const QString fileName = QUrl(url, QUrl::TolerantMode).fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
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

    m_ui.bottom_widget->hide();
    m_ui.m_pListLayout->addStretch(1);
    connectSignals();

    m_nDialogWidth = kDefaultDialogWidth;
    m_nDialogHeight = kDefaultDialogHeight;
    m_nScrollAreaWidth = kDefaultScrollAreaWidth;
    checkMessage();
}

CAdvPushDialog::~CAdvPushDialog()
{
    dropPendingReplies();
    forgetMovies();
}

void CAdvPushDialog::connectSignals()
{
    if (m_pManager)
        connect(m_pManager, &CMessageManager::signalUpdateStatusChanged, this, &CAdvPushDialog::checkMessage);
    connect(m_ui.m_pLabelImage, &RQUI::ClickableLabel::clicked, this, &CAdvPushDialog::SlotOpenUrl);
    connect(m_ui.label_msg_text, &ElidedLabel::signalClicked, this, &CAdvPushDialog::SlotOpenUrl);
    connect(m_ui.bottom_close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_ui.m_pTitleBar, &CStyleWidgetTitle::signalCilckClose, this, [this] {
        if (m_pManager)
            m_pManager->SendMCListTag(QString(), QLatin1String(kEventClose), QLatin1String(kEventModule));
    });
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
    if (state == LoadState::NotLoaded || state == LoadState::Loading) {
        m_pLoadingMovie->stop();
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
    if (m_bRowsBuilt && m_nRowsGeneration == m_pManager->listGeneration())
        return;
    clearRows();

    setProperty(kFirstShowProperty, -1);
    int topCount = 0;
    const std::vector<STMessageInfo> &messages = m_pManager->messages();
    m_nRowsGeneration = m_pManager->listGeneration();
    m_bRowsBuilt = true;
    for (int i = 0; i < int(messages.size()); ++i) {
        const STMessageInfo &message = messages[size_t(i)];
        auto *row = new CMessageItem(message, this);
        // Top messages above the others; each group newest first, the closing stretch last.
        int position = topCount;
        if (message.is_top) {
            setProperty(kFirstShowProperty, i);
            ++topCount;
            position = 0;
        }
        m_ui.m_pListLayout->insertWidget(position, row, kRowStretch);
        m_buttonGroup.addButton(row, i);
        requestIcon(row);
    }
    connect(&m_buttonGroup, &QButtonGroup::idPressed, this, &CAdvPushDialog::itemClicked, Qt::UniqueConnection);
}

void CAdvPushDialog::clearRows()
{
    dropPendingReplies();
    const QList<QAbstractButton *> rows = m_buttonGroup.buttons();
    for (QAbstractButton *row : rows) {
        m_buttonGroup.removeButton(row);
        delete row;
    }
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
    // Only rows of the current list are chosen; while a load runs there is nothing to choose.
    const int count = rowsShowCurrentList() ? int(m_pManager->messages().size()) : 0;
    const int first = property(kFirstShowProperty).toInt();
    const int index = (first >= 0 && first < count) ? first : count - 1;
    if (QAbstractButton *row = m_buttonGroup.button(index))
        row->animateClick(kAutoSelectPressMs);
}

void CAdvPushDialog::itemClicked(int id)
{
    if (shownPictureId() == id)
        return;
    STMessageInfo *record = currentRecord(id);
    if (!record)
        return;
    clearDetail();
    m_ui.m_pLabelImage->setProperty(kCurrentIdProperty, id);

    record->is_read = true;
    if (auto *row = qobject_cast<CMessageItem *>(m_buttonGroup.button(id)))
        row->SetReaded();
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
    if (!message.image_pixmap.isNull()) {
        m_ui.m_pLabelImage->setImage(message.image_pixmap);
    } else if (message.image_movie) {
        m_ui.m_pLabelImage->SetMovie(message.image_movie);
    } else {
        m_ui.m_pLabelImage->showLoading();
        requestPicture(id, message.image_url);
    }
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
    return m_bRowsBuilt && m_pManager && showsList(m_pManager->loadState())
        && m_pManager->listGeneration() == m_nRowsGeneration;
}

STMessageInfo *CAdvPushDialog::currentRecord(int id) const
{
    return rowsShowCurrentList() ? m_pManager->messageAt(id) : nullptr;
}

QNetworkReply *CAdvPushDialog::startDownload(const QString &address)
{
    QNetworkAccessManager *network = m_pManager ? m_pManager->networkManager() : nullptr;
    const QUrl url(address, QUrl::TolerantMode);
    if (!network || !CPictureCheck::IsWebUrl(url))
        return nullptr;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    request.setTransferTimeout(CPictureCheck::kTransferTimeoutMs);
    QNetworkReply *reply = network->get(request);
    m_setPendingReplies.insert(reply);
    // Stop a transfer as soon as it is known to exceed the limit; the reply then fails.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > CPictureCheck::kMaxPictureBytes || total > CPictureCheck::kMaxPictureBytes)
            reply->abort();
    });
    return reply;
}

void CAdvPushDialog::releaseReply(QNetworkReply *reply)
{
    m_setPendingReplies.remove(reply);
    reply->deleteLater();
}

void CAdvPushDialog::dropPendingReplies()
{
    const QSet<QNetworkReply *> pending = std::exchange(m_setPendingReplies, {});
    for (QNetworkReply *reply : pending) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void CAdvPushDialog::requestIcon(CMessageItem *row)
{
    QNetworkReply *reply = startDownload(row->messageInfo().thumbnail_url);
    if (!reply)
        return;
    const QPointer<CMessageItem> guardedRow(row);
    const quint64 generation = m_nRowsGeneration;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, guardedRow, generation] { onIconReply(reply, guardedRow, generation); });
}

void CAdvPushDialog::onIconReply(QNetworkReply *reply, const QPointer<CMessageItem> &row, quint64 generation)
{
    releaseReply(reply);
    if (!row || !m_pManager || generation != m_pManager->listGeneration() || reply->error() != QNetworkReply::NoError)
        return;
    const QByteArray data = reply->readAll();
    if (!CPictureCheck::IsWithinLimits(data))
        return;
    // Rows go by the address: an icon named .gif animates.
    if (urlSuffix(row->messageInfo().thumbnail_url) == QLatin1String(kGifSuffix)) {
        row->SetMovie(data);
    } else {
        QPixmap pixmap;
        pixmap.loadFromData(data);
        row->SetIcon(pixmap);
    }
}

void CAdvPushDialog::requestPicture(int id, const QString &url)
{
    QNetworkReply *reply = startDownload(url);
    if (!reply) {
        showPictureFailed();
        return;
    }
    const quint64 generation = m_nRowsGeneration;
    connect(reply, &QNetworkReply::finished, this, [this, reply, id, generation] { onPictureReply(reply, id, generation); });
}

void CAdvPushDialog::onPictureReply(QNetworkReply *reply, int id, quint64 generation)
{
    releaseReply(reply);
    // A reply for an earlier list, or for a row the user has left, changes nothing.
    if (!m_pManager || generation != m_pManager->listGeneration() || shownPictureId() != id)
        return;
    STMessageInfo *record = currentRecord(id);
    if (!record)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        showPictureFailed();
        return;
    }
    const QByteArray data = reply->readAll();
    if (!CPictureCheck::IsWithinLimits(data)) {
        showPictureFailed();
        return;
    }
    // The detail goes by the content: only GIF data animates.
    if (QMimeDatabase().mimeTypeForData(data).preferredSuffix().toLower() == QLatin1String(kGifSuffix)) {
        auto *buffer = new QBuffer(this);
        buffer->setData(data);
        auto *movie = new QMovie(buffer, QByteArray(kGifSuffix), this);
        m_setMovies.insert(movie);
        record->image_movie = movie;
        m_ui.m_pLabelImage->SetMovie(movie);
        return;
    }
    QPixmap pixmap;
    if (!pixmap.loadFromData(data)) {
        showPictureFailed();
        return;
    }
    record->image_pixmap = pixmap;
    m_ui.m_pLabelImage->setImage(pixmap);
}

void CAdvPushDialog::forgetMovies()
{
    if (!m_pManager || m_setMovies.isEmpty())
        return;
    // The movies die with this window; a later window must not find them in the records.
    // The manager replaces its list on this thread only, so the records are not in flux here.
    for (int i = 0; STMessageInfo *record = m_pManager->messageAt(i); ++i) {
        if (record->image_movie && m_setMovies.contains(record->image_movie))
            record->image_movie = nullptr;
    }
}

void CAdvPushDialog::SlotOpenUrl()
{
    const int id = m_buttonGroup.checkedId();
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
    const QVariant tip = watched->property(kToolTipProperty);
    if (tip.isValid()) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            showTipBubble(tip.toString());
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            if (m_pTipBubble)
                m_pTipBubble->hide();
            break;
        default:
            break;
        }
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
    default:
        QDialog::keyPressEvent(event);
    }
}

void CAdvPushDialog::paintEvent(QPaintEvent *event)
{
    CStyleDialog::paintEvent(event);
}

void CAdvPushDialog::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
}

void CAdvPushDialog::showEvent(QShowEvent *event)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *mainWindow = qobject_cast<QMainWindow *>(window)) {
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), mainWindow->geometry()));
            break;
        }
    }
    QDialog::showEvent(event);
}

void CAdvPushDialog::done(int result)
{
    // A closed window waits for its deletion; until then it must not follow new loads.
    if (m_pManager)
        disconnect(m_pManager, nullptr, this, nullptr);
    dropPendingReplies();
    QDialog::done(result);
}
