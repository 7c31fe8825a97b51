#pragma once

#include <QLabel>
#include <QPixmap>

class QKeyEvent;
class QMouseEvent;
class QMovie;
class QPaintEvent;
class QPainter;

namespace RQUI {

/**
 * The picture area of the message detail: shows a still picture, an animation, its own
 * loading animation or the "failed" picture, and emits clicked() when pressed.
 * Every picture keeps its aspect ratio and fits the part of the label that its parents
 * really show, so that a label taller than the pane cuts nothing off.
 */
class ClickableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget *parent = nullptr);

    void setImage(const QPixmap &pixmap);
    void SetMovie(QMovie *movie);
    void showLoading();
    void showFailed();

    QPixmap image() const { return m_pixImage; }
    bool isFailed() const { return m_bFailed; }
    bool isLoading() const;
    QMovie *loadingMovie() const { return m_pLoading; }
    /// The contents rectangle within the space every parent's layout gives its children.
    QRect pictureArea() const;
    /// Does what a press does, for the keyboard (Return) and for assistive technology.
    void activate();

Q_SIGNALS:
    void clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void stopLoading();
    void drawMovieFrame(QPainter &painter, const QRect &area) const;

    QPixmap m_pixImage;
    QPixmap m_pixFailed;
    QMovie *m_pLoading = nullptr;
    bool m_bFailed = false;
};

} // namespace RQUI
