#pragma once

#include <QPushButton>

#include "messages/STMessageInfo.h"
#include "ui/CMessageItemUI.h"

class CMessageRowList;
class QEvent;
class QFocusEvent;
class QKeyEvent;
class QLabel;
class QMovie;
class QPixmap;
class QResizeEvent;

/**
 * One row of the message list: a checkable button with the message's icon, title and
 * date, an unread mark until the message is read and a badge for top messages.
 * It keeps its own copy of the message.
 */
class CMessageItem : public QPushButton
{
    Q_OBJECT

public:
    /// The window passes itself as parent; its layout direction mirrors the row.
    CMessageItem(const STMessageInfo &message, QWidget *parent);

    void SetIcon(const QPixmap &pixmap);
    /// Animates the icon with a movie that the row does not own; rows sharing an icon share it.
    void SetMovie(QMovie *movie);
    void SetReaded();
    void SetItemState(bool selected);

    const STMessageInfo &messageInfo() const { return m_msgInfo; }
    const RQUI::CMessageItemUI &ui() const { return m_ui; }
    QLabel *markLabel() const { return m_pLabelMark; }
    QLabel *topLabel() const { return m_pLabelMessageTop; }

    /// A push button sizes itself by its text; a row is as tall as its layout needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void onTitleElisionChanged(bool elided);
    void followCheckState();
    void moveWithin(CMessageRowList *list, QKeyEvent *event);
    void scrollIntoView();
    bool isRowOfMyList(const QWidget *widget) const;
    void paintIconFrame();

    RQUI::CMessageItemUI m_ui;
    QLabel *m_pLabelMark = nullptr;
    QLabel *m_pLabelMessageTop = nullptr;
    STMessageInfo m_msgInfo;
};
