#pragma once

#include <QColor>
#include <QDialog>

class QPaintEvent;

/**
 * Base of the message center dialog: a dialog window with a title bar whose only
 * requested button is close, and the native title bar treatment of the platform layer.
 * Colours and borders come from style sheets.
 */
class CStyleDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CStyleDialog(QWidget *parent = nullptr);

    void setStyleShadowWidth(double width);
    void setStyleShadowColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    /// Tab enters a group of exclusive buttons (a list of choices) at its chosen button.
    bool focusNextPrevChild(bool next) override;

private:
    QColor m_shadowColor;
    double m_shadowWidth = 0.0;
};
