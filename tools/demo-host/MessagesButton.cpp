/*
 * A push button that carries its badge as a child label, outside the button's own layout and text.
 * The badge is therefore positioned by hand, on each resize and each change of the unread state.
 */
#include "MessagesButton.h"

#include <QLabel>
#include <QStyle>

namespace {
constexpr int kBadgeSize = 18;
constexpr int kBadgeInset = 4;
}

MessagesButton::MessagesButton(QWidget *parent)
    : QPushButton(tr("Messages"), parent)
    , m_pBadge(new QLabel(QStringLiteral("!"), this))
{
    setObjectName(QStringLiteral("messagesButton"));
    setCursor(Qt::PointingHandCursor);
    m_pBadge->setObjectName(QStringLiteral("badge"));
    m_pBadge->setAlignment(Qt::AlignCenter);
    m_pBadge->setFixedSize(kBadgeSize, kBadgeSize);
    m_pBadge->setToolTip(tr("Unread messages"));
    m_pBadge->hide();
}

void MessagesButton::setUnread(bool unread)
{
    // Stored before the style is polished again, because style sheet selectors read the property
    // through hasUnread.
    m_bUnread = unread;
    m_pBadge->setVisible(unread);
    setToolTip(unread ? tr("You have unread messages") : tr("No unread messages"));
    // The style sheet may style the button by its "unread" property.
    style()->unpolish(this);
    style()->polish(this);
    placeBadge();
}

void MessagesButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeBadge();
}

void MessagesButton::placeBadge()
{
    const int x = layoutDirection() == Qt::RightToLeft ? -kBadgeInset : width() - kBadgeSize + kBadgeInset;
    // Keeps the badge whole inside the button. At a width of 120, x is 120 - 18 + 4 = 106 and is
    // limited to 102; right to left, -4 becomes 0.
    m_pBadge->move(qBound(0, x, width() - kBadgeSize), 0);
    m_pBadge->raise();
}
