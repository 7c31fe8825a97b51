/*
 * Builds the widget tree of the message window from top to bottom: title bar, page stack,
 * separator line and button bar. setupUi() drives the private steps, and their order matters,
 * because it fixes both the page indexes and the vertical order in the main layout. Many widgets
 * start without a parent and get one when a layout, the scroll area or the stack takes them in.
 * The public pointers are therefore plain references into a tree that Qt's parents own and delete.
 */
#include "ui/RQCAdvPushDialogUI.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariant>

#include "config/PathConfig.h"
#include "ui/CPictureFit.h"
#include "ui/CStyleWidgetTitle.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

namespace {
constexpr char kTitleBarStyle[] =
    "CStyleWidgetTitle { border-top-left-radius: %1px;border-top-right-radius: %2px; }";
constexpr char kStackStyle[] =
    "QStackedWidget#msgBackWidget { border-bottom-left-radius: %1px;border-bottom-right-radius: %2px; }";
// Fills both placeholders of the two styles above; 0 gives square corners.
constexpr int kCornerRadius = 0;
constexpr int kTitleBarHeight = 35;

constexpr int kScrollAreaMinimumWidth = 283;
constexpr int kListSpacing = 12;
constexpr int kListRightMargin = 2;
constexpr int kListBottomMargin = 10;
constexpr int kListTopMargin = 10;
constexpr int kListLeftSpacing = 10;
constexpr int kListDetailSpacing = 2;
constexpr int kDetailMargin = 10;
constexpr int kDetailSpacing = 10;

constexpr int kMessageTextMaxLines = 2;
constexpr int kMessageTextHintWidth = 462;
// The detail's height without the text; the text label adds its own height to it.
constexpr int kMessageTextBaseHeight = 360;

constexpr int kPageSpacing = 10;
constexpr int kLoadingGifSize = 128;

constexpr int kBottomBarHeight = 56;
constexpr int kCloseButtonWidth = 90;
constexpr int kCloseButtonHeight = 24;
constexpr int kLeftSpacerWidth = 40;
constexpr int kSpacerSize = 20;

constexpr char kFailedPicture[] = "failed.png";
constexpr char kEmptyPicture[] = "empty.png";

/// The skin picture scaled down to the label's fixed size; never scaled up.
void setPagePicture(QLabel *label, const char *file)
{
    // The size is fixed first because the scaling below reads it back through label->size() as the
    // box to fit.
    label->setFixedSize(CPictureFit::kSkinPictureBox);
    const QPixmap picture(PathConfig::GetSkinPath() + QLatin1String(file));
    label->setPixmap(CPictureFit::ScaledDownToFit(picture, label->size(), label->devicePixelRatioF()));
}

/// A label for a text of the language file: the host's own text, shown as a label shows it.
QLabel *pageTextLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Callers put a stretch before and after their widgets, which centres the group vertically on the
// page.
QVBoxLayout *pageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(kPageSpacing);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}
} // namespace

namespace RQUI {

void RQCAdvPushDialogUI::setupUi(QWidget *dialog)
{
    // MessageWindow::HasOpenWindow() finds the window by this same name, so a change here has to
    // be made there too.
    dialog->setObjectName(QStringLiteral("CAdvPushDialog"));
    m_pMainLayout = new QVBoxLayout(dialog);
    m_pMainLayout->setSpacing(0);
    m_pMainLayout->setContentsMargins(0, 0, 0, 0);

    // Created without a parent: adding it to the dialog's main layout makes the dialog its parent,
    // and that is the widget the strip's close handler closes.
    m_pTitleBar = new CStyleWidgetTitle();
    m_pTitleBar->setObjectName(QStringLiteral("m_pTitleBar"));
    m_pTitleBar->setStyleSheet(QString::fromLatin1(kTitleBarStyle).arg(kCornerRadius).arg(kCornerRadius));
    m_pTitleBar->setMinimumHeight(kTitleBarHeight);
    m_pMainLayout->addWidget(m_pTitleBar);

    msgBackWidget = new QStackedWidget(dialog);
    msgBackWidget->setObjectName(QStringLiteral("msgBackWidget"));
    msgBackWidget->setStyleSheet(QString::fromLatin1(kStackStyle).arg(kCornerRadius).arg(kCornerRadius));

    // The stack numbers its pages in the order they are added, so these four calls must follow the
    // Page enum: list 0, loading 1, failed 2, empty 3. Swapping two of them would make
    // setCurrentIndex() show the wrong page.
    setupListPage(dialog);
    setupLoadingPage();
    setupFailedPage();
    setupEmptyPage();

    m_pMainLayout->addWidget(msgBackWidget);
    // Called after the stack has joined the main layout, since the bar appends itself at the end.
    setupBottomBar(dialog);
    msgBackWidget->setCurrentIndex(PageList);
}

void RQCAdvPushDialogUI::setupListPage(QWidget *dialog)
{
    page_adv = new QWidget();
    page_adv->setObjectName(QStringLiteral("page_adv"));
    m_pAdvLayout = new QHBoxLayout(page_adv);
    m_pAdvLayout->setSpacing(0);
    m_pAdvLayout->setContentsMargins(0, 0, 0, 0);

    scrollArea = new QScrollArea(page_adv);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setMinimumSize(kScrollAreaMinimumWidth, 0);
    scrollArea->setAutoFillBackground(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The contents follow the viewport's width, so the list needs no horizontal scroll bar; only
    // its height can exceed the view.
    scrollArea->setWidgetResizable(true);
    // The rows take the focus and scroll the list; the area itself would be an empty stop.
    scrollArea->setFocusPolicy(Qt::NoFocus);

    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    m_pListLayout = new CMessageListLayout(scrollAreaWidgetContents);
    m_pListLayout->setSpacing(kListSpacing);
    m_pListLayout->setContentsMargins(0, 0, kListRightMargin, kListBottomMargin);
    // The contents get their layout before this call, as QScrollArea expects; from here on the
    // scroll area owns them.
    scrollArea->setWidget(scrollAreaWidgetContents);

    auto *listWrapper = new QHBoxLayout();
    listWrapper->setSpacing(0);
    listWrapper->setContentsMargins(0, kListTopMargin, 0, 0);
    listWrapper->addSpacing(kListLeftSpacing);
    listWrapper->addWidget(scrollArea);
    m_pAdvLayout->addLayout(listWrapper);
    m_pAdvLayout->addSpacing(kListDetailSpacing);

    auto *imageWidget = new QWidget();
    imageWidget->setObjectName(QStringLiteral("widgetADImage"));
    auto *imageLayout = new QVBoxLayout(imageWidget);
    imageLayout->setSpacing(0);
    imageLayout->setContentsMargins(kDetailMargin, kDetailMargin, kDetailMargin, kDetailMargin);

    auto *contentWidget = new QWidget();
    contentWidget->setObjectName(QStringLiteral("widget_msg_content"));
    auto *contentLayout = new QVBoxLayout(contentWidget);
    contentLayout->setContentsMargins(kDetailMargin, kDetailMargin, kDetailMargin, kDetailMargin);
    contentLayout->setSpacing(kDetailSpacing);

    // The pane gets a fixed height from its text label, so the equal stretches around it share
    // what is left and keep it centred.
    QWidget *inner = createRightWidget(dialog);
    contentLayout->addStretch(1);
    contentLayout->addWidget(inner);
    contentLayout->addStretch(1);
    imageLayout->addWidget(contentWidget);
    m_pAdvLayout->addWidget(imageWidget);
    // The detail may be taller than the page; it must not make the window grow.
    imageLayout->setSizeConstraint(QLayout::SetNoConstraint);
    msgBackWidget->addWidget(page_adv);
}

// The returned pane has no parent yet; the caller must put it into a layout, which then takes care
// of ownership.
QWidget *RQCAdvPushDialogUI::createRightWidget(QWidget *dialog)
{
    auto *inner = new QWidget();
    inner->setObjectName(QStringLiteral("widget_msg_content_inner"));
    auto *innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(kDetailSpacing);

    // The dialog is passed so that the label can take its text direction in the constructor.
    // Adding the label to innerLayout later moves it under inner, and inner is then the parent
    // whose height the label adjusts.
    label_msg_text = new ElidedLabel(dialog);
    label_msg_text->setObjectName(QStringLiteral("label_msg_text"));
    // A negative count is never used up, so each new non-empty text sets the pane's height again.
    label_msg_text->setAdjustParentCount(-1);
    label_msg_text->setMaxLines(kMessageTextMaxLines);
    label_msg_text->setHintWidth(kMessageTextHintWidth);
    // ElidedLabel reads this property by its exact name. With it the pane's height is computed
    // afresh, not by adding differences: a label 40 high gives 360 + 40 = 400. Of that the picture
    // gets 360 less the spacing of 10, so 350, however tall the text is.
    label_msg_text->setProperty("base_height", kMessageTextBaseHeight);
    label_msg_text->setCursor(Qt::PointingHandCursor);
    // The dialog sees the label's events before the label does.
    label_msg_text->installEventFilter(dialog);
    // The text and the picture open the message's link: both are keyboard stops.
    label_msg_text->setFocusPolicy(Qt::StrongFocus);

    m_pLabelImage = new ClickableLabel();
    m_pLabelImage->setObjectName(QStringLiteral("m_pLabelImage"));
    m_pLabelImage->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_pLabelImage->setCursor(Qt::PointingHandCursor);
    m_pLabelImage->setFocusPolicy(Qt::StrongFocus);

    innerLayout->addWidget(label_msg_text);
    innerLayout->addWidget(m_pLabelImage);
    return inner;
}

void RQCAdvPushDialogUI::setupLoadingPage()
{
    page_gif = new QWidget();
    page_gif->setObjectName(QStringLiteral("page_gif"));
    QVBoxLayout *layout = pageLayout(page_gif);

    m_pLabelGif = new QLabel(page_gif);
    m_pLabelGif->setObjectName(QStringLiteral("m_pLabelGif"));
    // Equal minimum and maximum fix the label at 128 by 128, so the page's layout cannot stretch
    // it.
    m_pLabelGif->setMinimumSize(kLoadingGifSize, kLoadingGifSize);
    m_pLabelGif->setMaximumSize(kLoadingGifSize, kLoadingGifSize);
    m_pLabelLoading = pageTextLabel(page_gif, "m_pLabelLoading");
    m_pLabelLoading->setAlignment(Qt::AlignHCenter);

    layout->addStretch(1);
    layout->addWidget(m_pLabelGif, 0, Qt::AlignHCenter);
    layout->addWidget(m_pLabelLoading, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    msgBackWidget->addWidget(page_gif);
}

void RQCAdvPushDialogUI::setupFailedPage()
{
    page_failed = new QWidget();
    page_failed->setObjectName(QStringLiteral("page_failed"));
    QVBoxLayout *layout = pageLayout(page_failed);

    m_pLabelFailedImage = new QLabel(page_failed);
    // The same object name as the picture in the detail pane, so a style rule for this name
    // reaches both labels. A lookup by name alone is ambiguous; use the member pointers.
    m_pLabelFailedImage->setObjectName(QStringLiteral("m_pLabelImage"));
    setPagePicture(m_pLabelFailedImage, kFailedPicture);
    m_pLabelFailure = pageTextLabel(page_failed, "m_pLabelFailure");

    layout->addStretch(1);
    layout->addWidget(m_pLabelFailedImage, 0, Qt::AlignHCenter);
    layout->addWidget(m_pLabelFailure, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    msgBackWidget->addWidget(page_failed);
}

void RQCAdvPushDialogUI::setupEmptyPage()
{
    auto *page = new QWidget();
    page->setObjectName(QStringLiteral("page_empty"));
    QVBoxLayout *layout = pageLayout(page);

    m_pLabelEmptyImage = new QLabel(page);
    setPagePicture(m_pLabelEmptyImage, kEmptyPicture);
    // Shares its object name with the text of the failure page and so its style rules. It has no
    // parent until addWidget() below places it on the page.
    m_pLabelEmptyText = pageTextLabel(nullptr, "m_pLabelFailure");

    layout->addStretch(1);
    layout->addWidget(m_pLabelEmptyImage, 0, Qt::AlignHCenter);
    layout->addWidget(m_pLabelEmptyText, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    msgBackWidget->addWidget(page);
}

void RQCAdvPushDialogUI::setupBottomBar(QWidget *dialog)
{
    bottom_line = new QLabel(dialog);
    bottom_line->setObjectName(QStringLiteral("bottom_line"));
    bottom_line->setFixedHeight(1);

    bottom_widget = new QWidget(dialog);
    bottom_widget->setObjectName(QStringLiteral("bottom_widget"));
    bottom_widget->setMinimumSize(0, kBottomBarHeight);
    m_pBottomLayout = new QHBoxLayout(bottom_widget);
    m_pBottomLayout->setSpacing(0);
    m_pBottomLayout->setContentsMargins(0, 0, 0, 0);

    // The expanding spacer takes the spare width while the right one stays at 20, which keeps the
    // button 20 pixels from the right edge at any window width. In a right-to-left layout the row
    // is mirrored.
    m_pBottomSpacerLeft = new QSpacerItem(kLeftSpacerWidth, kSpacerSize, QSizePolicy::Expanding, QSizePolicy::Minimum);
    bottom_close = new QPushButton(bottom_widget);
    bottom_close->setObjectName(QStringLiteral("bottom_close"));
    bottom_close->setMinimumSize(kCloseButtonWidth, kCloseButtonHeight);
    // Push buttons in a QDialog are auto-default otherwise, and Return pressed elsewhere in the
    // dialog could then click this one.
    bottom_close->setAutoDefault(false);
    // Reached by Tab also where the platform leaves buttons out of the keyboard's path.
    bottom_close->setFocusPolicy(Qt::StrongFocus);
    m_pBottomSpacerRight = new QSpacerItem(kSpacerSize, kSpacerSize, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // The layout takes ownership of the spacers, so the two member pointers must not be deleted or
    // used after it is gone.
    m_pBottomLayout->addItem(m_pBottomSpacerLeft);
    m_pBottomLayout->addWidget(bottom_close);
    m_pBottomLayout->addItem(m_pBottomSpacerRight);

    m_pMainLayout->addWidget(bottom_line);
    m_pMainLayout->addWidget(bottom_widget);
}

} // namespace RQUI
