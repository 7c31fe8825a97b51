#include "ui/CMessageItem.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>

#include "ui/CFocusChain.h"
#include "ui/CMessageRowList.h"
#include "ui/CPictureFit.h"
#include "ui/ElidedLabel.h"

namespace {
constexpr int kTopBadgeSize = 16;
// Dynamic properties read by the host's style sheet and by the window's tip bubble.
constexpr char kIsTopProperty[] = "is_top";
constexpr char kSelectProperty[] = "select";
constexpr char kToolTipProperty[] = "ToolTip";
}

CMessageItem::CMessageItem(const STMessageInfo &message, QWidget *parent)
    : QPushButton(parent)
    , m_msgInfo(message)
{
    m_ui.setupUi(this);
    setCheckable(true);
    // The window chooses a row on Return; as an auto-default button each focus change of a
    // row would make the dialog visit all its buttons.
    setAutoDefault(false);
    // The list is one keyboard stop, reached without the platform's full keyboard access
    // too, as a list box is; the arrow keys move within it.
    setFocusPolicy(Qt::StrongFocus);

    m_pLabelMark = new QLabel(this);
    m_pLabelMark->setObjectName(QStringLiteral("labelMark"));
    m_pLabelMark->setVisible(!m_msgInfo.is_read);

    m_pLabelMessageTop = new QLabel(this);
    m_pLabelMessageTop->setObjectName(QStringLiteral("labelMessageTop"));
    m_pLabelMessageTop->setFixedSize(kTopBadgeSize, kTopBadgeSize);
    m_pLabelMessageTop->setVisible(m_msgInfo.is_top);

    setProperty(kIsTopProperty, m_msgInfo.is_top);
    setAttribute(Qt::WA_StyledBackground);
    m_ui.m_pLabelIcon->installEventFilter(this);

    m_ui.m_pLabelTitle->setText(m_msgInfo.title);
    connect(m_ui.m_pLabelTitle, &ElidedLabel::elisionChanged, this, &CMessageItem::onTitleElisionChanged);
    // The window shows the tip bubble of an elided title.
    if (QWidget *parent = parentWidget())
        m_ui.m_pLabelTitle->installEventFilter(parent->window());

    m_ui.m_pLabelDate->setText(m_msgInfo.date_text);
}

void CMessageItem::SetIcon(const QPixmap &pixmap)
{
    // The label stretches its contents to its size: give it the whole box, picture centred.
    QLabel *icon = m_ui.m_pLabelIcon;
    icon->setPixmap(CPictureFit::CentredInBox(pixmap, icon->size(), icon->devicePixelRatioF()));
}

void CMessageItem::SetMovie(QMovie *movie)
{
    m_ui.m_pLabelIcon->setMovie(movie);
    if (movie)
        movie->start();
}

void CMessageItem::SetReaded()
{
    if (m_msgInfo.is_read)
        return;
    m_msgInfo.is_read = true;
    m_pLabelMark->hide();
    // The row's description says whether it is unread.
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void CMessageItem::SetItemState(bool selected)
{
    ElidedLabel *title = m_ui.m_pLabelTitle;
    title->setProperty(kSelectProperty, selected);
    title->style()->unpolish(title);
    title->style()->polish(title);
    title->update();
}

void CMessageItem::checkStateSet()
{
    QPushButton::checkStateSet();
    followCheckState();
}

void CMessageItem::nextCheckState()
{
    // A click changes the state with the button's own hook held back: followed here.
    QPushButton::nextCheckState();
    followCheckState();
}

void CMessageItem::followCheckState()
{
    // The title shows the choice. Followed through the button's own hooks, not its toggled
    // signal: a connection on each of thousands of rows costs each row its signal table.
    if (m_ui.m_pLabelTitle->property(kSelectProperty).toBool() != isChecked())
        SetItemState(isChecked());
}

void CMessageItem::onTitleElisionChanged(bool elided)
{
    ElidedLabel *title = m_ui.m_pLabelTitle;
    title->setProperty(kToolTipProperty, elided ? title->text() : QString());
}

QSize CMessageItem::sizeHint() const
{
    return m_ui.m_pRowLayout->totalSizeHint();
}

QSize CMessageItem::minimumSizeHint() const
{
    return m_ui.m_pRowLayout->totalMinimumSize();
}

bool CMessageItem::eventFilter(QObject *watched, QEvent *event)
{
    const bool result = QPushButton::eventFilter(watched, event);
    QLabel *icon = m_ui.m_pLabelIcon;
    if (event->type() != QEvent::Paint || watched != icon || !icon->movie())
        return result;
    // The frame is drawn here, once and unstretched; the label would scale it again on every paint.
    if (icon->movie()->isValid())
        paintIconFrame();
    return true;
}

void CMessageItem::paintIconFrame()
{
    QLabel *icon = m_ui.m_pLabelIcon;
    const QPixmap frame = icon->movie()->currentPixmap();
    // Frames come decoded at the icon's device size; one that does not still fits, unstretched.
    const QSizeF logical = QSizeF(frame.size()) / icon->devicePixelRatioF();
    QPainter painter(icon);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(CPictureFit::TargetRect(logical, icon->contentsRect(), CPictureFit::Scaling::UpOrDown), frame,
                       QRectF(frame.rect()));
}

void CMessageItem::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Enter:
        // A push button chooses itself on Space and keypad Enter; in this window those keys
        // do nothing. Passed up unhandled, they reach the window, which swallows them.
        event->ignore();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (CMessageRowList *list = CMessageRowList::ListOf(this)) {
            moveWithin(list, event);
            return;
        }
        break;
    default:
        break;
    }
    QPushButton::keyPressEvent(event);
}

void CMessageItem::moveWithin(CMessageRowList *list, QKeyEvent *event)
{
    // The row next to this one in the list, as a button group would find it by comparing
    // every button's place; the rows are one column, so nothing lies to either side.
    const int key = event->key();
    CMessageItem *target = nullptr;
    if (key == Qt::Key_Up || key == Qt::Key_Down)
        target = list->rowNextTo(this, key == Qt::Key_Down);
    if (!target || !target->isEnabled()) {
        // At either end, passed up as a button does.
        event->ignore();
        return;
    }
    // The choice moves with the focus, as in the exclusive group of radio buttons.
    const QButtonGroup *rows = group();
    if (isChecked() && rows && rows->exclusive() && target->isCheckable())
        target->click();
    target->setFocus(key == Qt::Key_Down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void CMessageItem::focusInEvent(QFocusEvent *event)
{
    QPushButton::focusInEvent(event);
    // A row reached from the keyboard (Tab, the arrow keys) or given the focus by the window
    // (its choice on opening or after a reload) scrolls into view, as in any list. A click
    // or the window's activation leaves the list where the user scrolled it.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::MouseFocusReason || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    scrollIntoView();
    // A row given the focus as the list is rebuilt is placed by the next layout pass.
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
        QTimer::singleShot(0, this, [this] {
            if (hasFocus())
                scrollIntoView();
        });
}

void CMessageItem::scrollIntoView()
{
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
            area->ensureWidgetVisible(this, 0, 0);
            return;
        }
    }
}

bool CMessageItem::focusNextPrevChild(bool next)
{
    // Tab leaves the list: the rows are one stop, and the arrow keys move between them.
    QWidget *target = CFocusChain::NextTabStop(this, next, [this](const QWidget *widget) { return isRowOfMyList(widget); });
    if (target)
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool CMessageItem::isRowOfMyList(const QWidget *widget) const
{
    const auto *row = qobject_cast<const CMessageItem *>(widget);
    return row && (row->group() == group() || row->parentWidget() == parentWidget());
}

void CMessageItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect icon = m_ui.m_pLabelIcon->geometry();
    const int markWidth = m_pLabelMark->width();
    const int markHeight = m_pLabelMark->height();
    const QWidget *parent = parentWidget();
    if (parent && parent->layoutDirection() == Qt::RightToLeft) {
        m_pLabelMessageTop->move(width() - m_pLabelMessageTop->width(), 0);
        m_pLabelMark->move(icon.left() - markWidth / 2, icon.top() - markHeight / 2);
    } else {
        m_pLabelMessageTop->move(0, 0);
        m_pLabelMark->move(icon.right() - markWidth / 2, icon.top() - markHeight / 2);
    }
}
