#pragma once

#include <QButtonGroup>
#include <QColor>
#include <QPoint>
#include <QPointer>

#include "ui/CPictureStore.h"
#include "ui/CMessageWindowSource.h"
#include "ui/CStyleDialog.h"
#include "ui/RQCAdvPushDialogUI.h"

class CMeTipBubble;
class CMessageRowList;
class QCloseEvent;
class QEvent;
class QKeyEvent;
class QMainWindow;
class QMovie;
class QPaintEvent;
class QShowEvent;
struct STMessageInfo;

/**
 * The "Message Center" window: the message list at the left, the chosen message's text
 * and picture at the right. It shows the manager's current list only: rows are rebuilt
 * when a load replaces the list, and replies for an earlier list are dropped.
 */
class CAdvPushDialog : public CStyleDialog
{
    Q_OBJECT
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor)
    Q_PROPERTY(double shadowWidth READ shadowWidth WRITE setShadowWidth)
    Q_PROPERTY(bool showBottomWidget READ showBottomWidget WRITE setShowBottomWidget)
    Q_PROPERTY(int dialogWidth READ dialogWidth WRITE setDialogWidth)
    Q_PROPERTY(int dialogHeight READ dialogHeight WRITE setDialogHeight)
    Q_PROPERTY(int scrollAreaWidth READ scrollAreaWidth WRITE setScrollAreaWidth)

public:
    CAdvPushDialog(CMessageWindowSource *manager, const QPoint &pos, QWidget *parent);
    ~CAdvPushDialog() override;

    /// Sets the window's texts from the language file of the given language.
    void setupUiText(const QString &language);
    /// After the modal run: deletes the rows a slice at a time, then the window itself.
    void releaseLater();
    /// True once the window is going: a new window for the same parent may open.
    bool isReleasing() const { return m_bReleasing; }

    QColor shadowColor() const { return m_colorShadow; }
    void setShadowColor(const QColor &color);
    double shadowWidth() const { return m_dShadowWidth; }
    void setShadowWidth(double width);
    bool showBottomWidget() const { return m_bShowBottomWidget; }
    void setShowBottomWidget(bool show);
    // The three sizes are applied once, at the first resize event.
    int dialogWidth() const { return m_nDialogWidth; }
    void setDialogWidth(int width) { m_nDialogWidth = width; }
    int dialogHeight() const { return m_nDialogHeight; }
    void setDialogHeight(int height) { m_nDialogHeight = height; }
    int scrollAreaWidth() const { return m_nScrollAreaWidth; }
    void setScrollAreaWidth(int width) { m_nScrollAreaWidth = width; }

    const RQUI::RQCAdvPushDialogUI &ui() const { return m_ui; }
    const QButtonGroup &buttonGroup() const;
    CMeTipBubble *tipBubble() const { return m_pTipBubble; }
    QMovie *loadingMovie() const { return m_pLoadingMovie; }
    const CPictureStore *pictureStore() const { return m_pPictures; }
    QPoint hostPos() const { return m_posHost; }

public Q_SLOTS:
    void itemClicked(int id);
    /// Chooses the page from the manager's load state and fills the list.
    void checkMessage();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private Q_SLOTS:
    void SlotOpenUrl();

private:
    void connectSignals();
    void populateMessageItem();
    void autoSelectItemOnShow();
    void clearRows();
    void clearDetail();
    void markRowsRead(int messageId);
    void showPicture(int id, const STMessageInfo &message);
    void showPictureFailed();
    void requestPicture(int id, const QString &address);
    CPictureStore::Target pictureTarget() const;
    void onPictureReady(const CPictureStore::Picture &picture, int id, quint64 generation);
    void showTipBubble(const QString &text);
    /// Moves the window, frame included, into the available geometry of its screen.
    void keepOnScreen();
    static QMainWindow *firstMainWindow();
    void dropPendingReplies();
    bool rowsShowCurrentList() const;
    /// The manager's record of row id, or null when the rows no longer show the current list.
    const STMessageInfo *currentRecord(int id) const;
    /// The record of row id in the list of generation, or null once a load has ended since.
    const STMessageInfo *recordOf(quint64 generation, int id) const;
    int shownPictureId() const;

    RQUI::RQCAdvPushDialogUI m_ui;
    QMovie *m_pLoadingMovie = nullptr;
    QPoint m_posHost;
    QColor m_colorShadow;
    double m_dShadowWidth = 0.0;
    bool m_bShowBottomWidget = false;
    int m_nDialogWidth = 0;
    int m_nDialogHeight = 0;
    int m_nScrollAreaWidth = 0;
    bool m_bSized = false;
    GuardedWindowSource m_pManager;
    CMeTipBubble *m_pTipBubble = nullptr;

    // The rows of the list: built, shown near the view and deleted a slice at a time.
    CMessageRowList *m_pRows = nullptr;
    bool m_bReleasing = false;
    // The icons and pictures of this window, fetched, decoded and kept for its life.
    CPictureStore *m_pPictures = nullptr;
};
