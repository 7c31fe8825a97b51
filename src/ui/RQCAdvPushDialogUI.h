#pragma once

// The list's box is used as a QVBoxLayout wherever the form is.
#include "ui/CMessageListLayout.h"

class CStyleWidgetTitle;
class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace RQUI {

class ClickableLabel;

/**
 * The form of the message center window: a title bar, four pages (list with detail,
 * loading, load failure, no messages) and a bottom bar. The host's style sheet styles
 * it through the object names.
 */
class RQCAdvPushDialogUI
{
public:
    /// Page indexes of msgBackWidget.
    enum Page {
        PageList = 0,
        PageLoading = 1,
        PageFailed = 2,
        PageEmpty = 3
    };

    void setupUi(QWidget *dialog);
    /// The detail pane: message text above the picture.
    QWidget *createRightWidget(QWidget *dialog);

    QVBoxLayout *m_pMainLayout = nullptr;
    CStyleWidgetTitle *m_pTitleBar = nullptr;
    QStackedWidget *msgBackWidget = nullptr;
    QWidget *page_adv = nullptr;
    QHBoxLayout *m_pAdvLayout = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    CMessageListLayout *m_pListLayout = nullptr;
    ElidedLabel *label_msg_text = nullptr;
    ClickableLabel *m_pLabelImage = nullptr;
    QWidget *page_gif = nullptr;
    QLabel *m_pLabelGif = nullptr;
    QLabel *m_pLabelLoading = nullptr;
    QWidget *page_failed = nullptr;
    QLabel *m_pLabelFailedImage = nullptr;
    QLabel *m_pLabelFailure = nullptr;
    QLabel *m_pLabelEmptyImage = nullptr;
    QLabel *m_pLabelEmptyText = nullptr;
    QLabel *bottom_line = nullptr;
    QWidget *bottom_widget = nullptr;
    QHBoxLayout *m_pBottomLayout = nullptr;
    QSpacerItem *m_pBottomSpacerLeft = nullptr;
    QPushButton *bottom_close = nullptr;
    QSpacerItem *m_pBottomSpacerRight = nullptr;

private:
    void setupListPage(QWidget *dialog);
    void setupLoadingPage();
    void setupFailedPage();
    void setupEmptyPage();
    void setupBottomBar(QWidget *dialog);
};

} // namespace RQUI
