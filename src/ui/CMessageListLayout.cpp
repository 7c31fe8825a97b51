#include "ui/CMessageListLayout.h"

#include <utility>

CMessageListLayout::CMessageListLayout(QWidget *parent)
    : QVBoxLayout(parent)
{
}

void CMessageListLayout::placeRowsElsewhere(int rowsBottom, GeometryHandler onGeometry)
{
    if (!m_bPlacedElsewhere) {
        m_nHintWidth = QVBoxLayout::sizeHint().width();
        m_nMinimumWidth = QVBoxLayout::minimumSize().width();
        m_nMaximumWidth = QVBoxLayout::maximumSize().width();
        m_bHeightForWidth = QVBoxLayout::hasHeightForWidth();
        m_expanding = QVBoxLayout::expandingDirections();
    }
    m_bPlacedElsewhere = true;
    m_nRowsBottom = rowsBottom;
    m_onGeometry = std::move(onGeometry);
}

void CMessageListLayout::setRowsBottom(int rowsBottom)
{
    m_nRowsBottom = rowsBottom;
}

void CMessageListLayout::layOutRowsAgain()
{
    m_bPlacedElsewhere = false;
    m_onGeometry = nullptr;
    QVBoxLayout::invalidate();
}

QSize CMessageListLayout::placedSize(int width) const
{
    return {width, m_nRowsBottom + contentsMargins().bottom()};
}

QSize CMessageListLayout::sizeHint() const
{
    return m_bPlacedElsewhere ? placedSize(m_nHintWidth) : QVBoxLayout::sizeHint();
}

QSize CMessageListLayout::minimumSize() const
{
    return m_bPlacedElsewhere ? placedSize(m_nMinimumWidth) : QVBoxLayout::minimumSize();
}

QSize CMessageListLayout::maximumSize() const
{
    return m_bPlacedElsewhere ? QSize(m_nMaximumWidth, QLAYOUTSIZE_MAX) : QVBoxLayout::maximumSize();
}

bool CMessageListLayout::hasHeightForWidth() const
{
    return m_bPlacedElsewhere ? m_bHeightForWidth : QVBoxLayout::hasHeightForWidth();
}

Qt::Orientations CMessageListLayout::expandingDirections() const
{
    return m_bPlacedElsewhere ? m_expanding : QVBoxLayout::expandingDirections();
}

void CMessageListLayout::setGeometry(const QRect &rect)
{
    if (!m_bPlacedElsewhere) {
        QVBoxLayout::setGeometry(rect);
        return;
    }
    const bool resized = rect.width() != geometry().width();
    // The rectangle is kept as any layout keeps it; the box's pass over its rows is what is skipped.
    QLayout::setGeometry(rect); // NOLINT(bugprone-parent-virtual-call)
    if (resized && m_onGeometry)
        m_onGeometry(rect);
}

void CMessageListLayout::invalidate()
{
    // A row shown, hidden or fitted to its title changes nothing the box would answer now:
    // the list that places the rows keeps their heights.
    if (!m_bPlacedElsewhere)
        QVBoxLayout::invalidate();
}
