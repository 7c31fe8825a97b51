#include "ui/CStyleDialog.h"

#include "platform/MacHelper.h"
#include "ui/CFocusChain.h"

namespace {
// Distance, in points, of the native window buttons from the top of the window.
constexpr int kWindowButtonsTopPadding = 13;
}

CStyleDialog::CStyleDialog(QWidget *parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setParent(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    // winId() creates the native window that the title bar treatment works on.
    fixTitleBar(static_cast<unsigned long long>(winId()), kWindowButtonsTopPadding);
}

void CStyleDialog::setStyleShadowWidth(double width)
{
    m_shadowWidth = width;
}

void CStyleDialog::setStyleShadowColor(const QColor &color)
{
    m_shadowColor = color;
}

void CStyleDialog::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
}

bool CStyleDialog::focusNextPrevChild(bool next)
{
    QWidget *from = focusWidget();
    QWidget *target = from ? CFocusChain::NextTabStop(from, next) : nullptr;
    if (!target)
        return QDialog::focusNextPrevChild(next);
    CFocusChain::EntryOf(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
