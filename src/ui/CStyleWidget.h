#pragma once

#include <QFrame>
#include <QString>

class QDesktopWidget;
class QMouseEvent;
class QPaintEvent;

/// Styled frame base: its look comes from style sheets; it keeps a few plain settings.
class CStyleWidget : public QFrame
{
    Q_OBJECT

public:
    enum ENCONTROL_SHAPE {
        ENCONTROL_SHAPE_NONE = 0
    };
    Q_ENUM(ENCONTROL_SHAPE)

    explicit CStyleWidget(QWidget *parent = nullptr);

    /// Only stores the flag: the window is moved by its native title bar.
    virtual void setEnabledMouseDrag(QWidget *target, bool enabled);
    virtual void setBackgroundImage(const QString &path);
    /// Reads the available size of the primary screen again.
    virtual void initData();
    virtual void SetControlShape(int param, CStyleWidget::ENCONTROL_SHAPE shape);

    bool mouseDragEnabled() const { return m_bMouseDragEnabled; }
    QString backgroundImage() const { return m_strBackgroundImage; }
    int screenWidth() const { return m_nScreenWidth; }
    int screenHeight() const { return m_nScreenHeight; }

Q_SIGNALS:
    void signalWidgetClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void readScreenSize();

    bool m_bMouseDragEnabled = false;
    QString m_strBackgroundImage;
    QDesktopWidget *m_pDesktop = nullptr;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    ENCONTROL_SHAPE m_eControlShape = ENCONTROL_SHAPE_NONE;
    int m_nControlShapeParam = 0;
};
