#pragma once

#include <QLabel>
#include <QPixmap>

class QMouseEvent;
class QMovie;
class QPaintEvent;

namespace RQUI {

/**
 * The picture area of the message detail: shows a still picture, an animation, its own
 * loading animation or the "failed" picture, and emits clicked() when pressed.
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

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixImage;
    QPixmap m_pixFailed;
    QMovie *m_pLoading = nullptr;
    bool m_bFailed = false;
};

} // namespace RQUI
