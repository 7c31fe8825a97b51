#pragma once

#include <QFrame>
#include <QString>

class QEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

/**
 * A label that wraps its text over at most m_nMaxLines lines and ends the last visible
 * line with an ellipsis. At the first paint after a new text it fits its height to the
 * text and, while its adjust-parent count allows, its parent's height as well. The text
 * lies inside the frame a style sheet gives the label (its border and padding).
 */
class ElidedLabel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool isElided READ isElided)

public:
    /// The label takes its text direction from the parent; give it one.
    explicit ElidedLabel(QWidget *parent);

    void setText(const QString &text);
    QString text() const { return m_strText; }
    bool isElided() const { return m_bElided; }

    /// How many more size adjustments also fix the parent's height; negative means all.
    void setAdjustParentCount(int count) { m_nAdjustParentCount = count; }
    void setMaxLines(int lines) { m_nMaxLines = lines; }
    void setHintWidth(int width) { m_nHintWidth = width; }

    void adjustSizeByText(const QString &text);
    QSize sizeHint() const override;
    /// Does what a press does, for the keyboard (Return) and for assistive technology.
    void activate();

Q_SIGNALS:
    void elisionChanged(bool elided);
    void signalClicked();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void adjustParentHeight(int oldHeight, int newHeight);

    int m_nAdjustParentCount = 0;
    int m_nMaxLines = 3;
    int m_nHintWidth = 10000;
    bool m_bElided = false;
    QString m_strText;
    Qt::LayoutDirection m_eDirection = Qt::LeftToRight;
    bool m_bTextChanged = false;
};
