#include "ui/ClickableLabel.h"

#include <QMovie>
#include <QPainter>

#include "config/PathConfig.h"

namespace {
constexpr char kLoadingFile[] = "loading.gif";
constexpr char kFailedFile[] = "failed.png";
}

namespace RQUI {

ClickableLabel::ClickableLabel(QWidget *parent)
    : QLabel(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    m_pLoading = new QMovie(PathConfig::GetSkinPath() + QLatin1String(kLoadingFile), QByteArray(), this);
    setAlignment(Qt::AlignCenter);
    m_pixFailed.load(PathConfig::GetSkinPath() + QLatin1String(kFailedFile));
}

void ClickableLabel::setImage(const QPixmap &pixmap)
{
    m_bFailed = false;
    m_pixImage = pixmap;
    update();
}

void ClickableLabel::SetMovie(QMovie *movie)
{
    setScaledContents(true);
    m_pLoading->stop();
    setMovie(movie);
    setFixedSize(size());
    if (movie)
        movie->start();
}

void ClickableLabel::showLoading()
{
    setScaledContents(false);
    setMovie(m_pLoading);
    m_pLoading->start();
    m_bFailed = false;
}

void ClickableLabel::showFailed()
{
    m_pLoading->stop();
    setMovie(nullptr);
    m_bFailed = true;
    update();
}

bool ClickableLabel::isLoading() const
{
    return movie() == m_pLoading && m_pLoading->state() == QMovie::Running;
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    emit clicked();
}

void ClickableLabel::paintEvent(QPaintEvent *event)
{
    if (!m_pixImage.isNull()) {
        QPainter painter(this);
        painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        painter.drawPixmap(QRectF(contentsRect()), m_pixImage, QRectF(m_pixImage.rect()));
        return;
    }

    QLabel::paintEvent(event);
    QMovie *current = movie();
    if (current && current->isValid() && current != m_pLoading) {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPixmap frame = current->currentPixmap();
        if (hasScaledContents())
            frame = frame.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap(0, 0, frame);
    }
    if (m_bFailed) {
        QPainter painter(this);
        painter.drawPixmap(contentsRect().center() - m_pixFailed.rect().center(), m_pixFailed);
    }
}

} // namespace RQUI
