#include "ui/ElidedLabel.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVariant>

namespace {
// Set by the label once it has fixed its width at the first size adjustment.
constexpr char kWidthChangedProperty[] = "width_changed";
// Set by the creator: the parent's height without the label.
constexpr char kBaseHeightProperty[] = "base_height";
}

ElidedLabel::ElidedLabel(QWidget *parent)
    : QFrame(parent)
    , m_eDirection(parent ? parent->layoutDirection() : layoutDirection())
{
}

void ElidedLabel::setText(const QString &text)
{
    m_strText = text;
    update();
    adjustSize();
    m_bTextChanged = true;
    // Assistive technology names the label with its whole text.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void ElidedLabel::adjustSizeByText(const QString &text)
{
    // An empty text keeps the adjustment pending for the next text.
    if (text.isEmpty())
        return;
    m_bTextChanged = false;
    const int oldHeight = height();

    const int flags = m_eDirection == Qt::RightToLeft ? Qt::TextWordWrap : (Qt::TextWordWrap | Qt::AlignLeft);
    const QFontMetrics metrics = fontMetrics();
    const QRect area = contentsRect();
    const QRect bounds = metrics.boundingRect(area, flags, text);
    const int newHeight = qMin(bounds.height(), metrics.lineSpacing() * m_nMaxLines) + height() - area.height();

    if (!property(kWidthChangedProperty).toBool()) {
        setProperty(kWidthChangedProperty, true);
        setFixedWidth(width());
    }
    if (newHeight != oldHeight)
        setFixedHeight(newHeight);
    adjustParentHeight(oldHeight, newHeight);
}

void ElidedLabel::adjustParentHeight(int oldHeight, int newHeight)
{
    if (m_nAdjustParentCount == 0)
        return;
    if (m_nAdjustParentCount > 0)
        --m_nAdjustParentCount;
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    const QVariant baseHeight = property(kBaseHeightProperty);
    if (baseHeight.isValid())
        parent->setFixedHeight(baseHeight.toInt() + height());
    else
        parent->setFixedHeight(parent->height() + newHeight - oldHeight);
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(m_nHintWidth, fontMetrics().lineSpacing());
}

bool ElidedLabel::event(QEvent *event)
{
    return QFrame::event(event);
}

void ElidedLabel::activate()
{
    emit signalClicked();
}

void ElidedLabel::keyPressEvent(QKeyEvent *event)
{
    // A label that takes the focus is the message's link: Return opens it.
    if (event->key() == Qt::Key_Return && event->modifiers() == Qt::NoModifier) {
        activate();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ElidedLabel::mousePressEvent(QMouseEvent *event)
{
    // The base handler leaves the press unaccepted, so the parent (a list row) gets it too.
    QWidget::mousePressEvent(event);
    emit signalClicked();
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    if (m_bTextChanged)
        adjustSizeByText(m_strText);
    QFrame::paintEvent(event);

    QPainter painter(this);
    painter.setLayoutDirection(m_eDirection);
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineSpacing = metrics.lineSpacing();
    const bool rightToLeft = m_eDirection == Qt::RightToLeft;
    // Inside the style sheet's border and padding; without them the whole label.
    const QRect area = contentsRect();
    painter.translate(area.topLeft());
    const int textWidth = area.width();
    const int textHeight = area.height();

    QTextLayout layout(m_strText, painter.font());
    QTextOption option = layout.textOption();
    if (rightToLeft)
        option.setAlignment(option.alignment() | Qt::AlignRight);
    option.setTextDirection(m_eDirection);
    layout.setTextOption(option);

    bool elided = false;
    int y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(textWidth);
        if (textHeight >= y + 2 * lineSpacing) {
            line.draw(&painter, QPointF(0, y));
            y += lineSpacing;
            continue;
        }
        // The last line that fits takes the rest of the text, cut with an ellipsis.
        const QString rest = m_strText.mid(line.textStart());
        const QString lastLine = metrics.elidedText(rest, Qt::ElideRight, textWidth);
        // Right-to-left text ends at the right edge, like the lines above it.
        if (rightToLeft)
            painter.drawText(QRect(0, y, textWidth, lineSpacing), Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop,
                             lastLine);
        else
            painter.drawText(QPoint(0, y + metrics.ascent()), lastLine);
        elided = layout.createLine().isValid();
        break;
    }
    layout.endLayout();

    if (elided != m_bElided) {
        m_bElided = elided;
        emit elisionChanged(elided);
    }
}
