/*
 * Stores drag, background and shape settings without acting on them, and keeps the primary
 * screen's available size as it was at construction or at the last initData(). Presses and
 * releases stop at this frame, while moves get QWidget's default handling.
 */
#include "ui/CStyleWidget.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

CStyleWidget::CStyleWidget(QWidget *parent)
    : QFrame(parent)
{
    readScreenSize();
}

void CStyleWidget::setEnabledMouseDrag(QWidget *target, bool enabled)
{
    Q_UNUSED(target)
    m_bMouseDragEnabled = enabled;
}

void CStyleWidget::setBackgroundImage(const QString &path)
{
    m_strBackgroundImage = path;
}

void CStyleWidget::initData()
{
    // Cleared first because readScreenSize() leaves the fields alone when there is no screen; the
    // result is then 0, not an old size.
    m_nScreenWidth = 0;
    m_nScreenHeight = 0;
    readScreenSize();
}

void CStyleWidget::SetControlShape(int param, CStyleWidget::ENCONTROL_SHAPE shape)
{
    m_nControlShapeParam = param;
    m_eControlShape = shape;
}

void CStyleWidget::mousePressEvent(QMouseEvent *event)
{
    // Consumed here on purpose: a press on the frame does not reach the window behind it.
    Q_UNUSED(event)
}

void CStyleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void CStyleWidget::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
}

void CStyleWidget::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
}

void CStyleWidget::readScreenSize()
{
    m_pDesktop = QApplication::desktop();
    // The primary screen's available geometry, as the desktop widget reports it for -1.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // QRect::right() is the last column inside: left 0 and right 1439 give a width of 1440.
    m_nScreenWidth = available.right() + 1 - available.left();
    m_nScreenHeight = available.bottom() + 1 - available.top();
}
