#include "ui/CMeTipBubble.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kBubbleMargin = 5;
constexpr int kLabelMinimumWidth = 34;
}

CMeTipBubble::CMeTipBubble(QWidget *parent, const QString &name)
    : QFrame(parent)
{
    setupUi();
    setContentsMargins(kBubbleMargin, kBubbleMargin, kBubbleMargin, kBubbleMargin);
    setObjectName(name);
}

void CMeTipBubble::setupUi()
{
    m_pLabelText = new QLabel(this);
    m_pLabelText->setMinimumWidth(kLabelMinimumWidth);
    m_pLabelText->setObjectName(QStringLiteral("label_text"));
    // The bubble shows server text: markup in it is text too, never a document to load.
    m_pLabelText->setTextFormat(Qt::PlainText);
    m_pBubbleLayout = new QVBoxLayout(this);
    m_pBubbleLayout->setSpacing(0);
    m_pBubbleLayout->addWidget(m_pLabelText);
    m_pBubbleLayout->setContentsMargins(0, 0, 0, 0);
}

void CMeTipBubble::SetText(const QString &text)
{
    m_pLabelText->setText(text);
    adjustSize();
}

void CMeTipBubble::showEvent(QShowEvent *event)
{
    if (m_pLabelText && !m_bWidthFixed) {
        m_bWidthFixed = true;
        const int textWidth = m_pLabelText->fontMetrics().horizontalAdvance(m_pLabelText->text());
        // The bubble's own margins come off its maximum width, so a wrapped text is not clipped.
        const QMargins margins = contentsMargins();
        const int widthForText = maximumWidth() - margins.left() - margins.right();
        if (textWidth <= widthForText) {
            m_pLabelText->setMinimumWidth(textWidth);
            m_pLabelText->setWordWrap(false);
        } else {
            m_pLabelText->setFixedWidth(widthForText);
            m_pLabelText->setWordWrap(true);
        }
        adjustSize();
    }
    QWidget::showEvent(event);
}
