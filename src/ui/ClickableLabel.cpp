#include "ui/ClickableLabel.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMovie>
#include <QPainter>

#include "config/PathConfig.h"
#include "ui/CPictureFit.h"

namespace {
constexpr char kLoadingFile[] = "loading.gif";
constexpr char kFailedFile[] = "failed.png";

QSizeF LogicalSize(const QPixmap &pixmap)
{
    return QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
}
}

namespace RQUI {

ClickableLabel::ClickableLabel(QWidget *parent)
    : QLabel(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    m_pLoading = new QMovie(PathConfig::GetSkinPath() + QLatin1String(kLoadingFile), QByteArray(), this);
    setAlignment(Qt::AlignCenter);
    // As large as the failure page shows it, and no larger.
    m_pixFailed = CPictureFit::ScaledDownToFit(QPixmap(PathConfig::GetSkinPath() + QLatin1String(kFailedFile)),
                                               CPictureFit::kSkinPictureBox, devicePixelRatioF());
}

void ClickableLabel::setImage(const QPixmap &pixmap)
{
    m_bFailed = false;
    m_pixImage = pixmap;
    // The loading animation must not keep repainting behind the picture.
    if (!pixmap.isNull())
        stopLoading();
    update();
}

void ClickableLabel::SetMovie(QMovie *movie)
{
    // The label keeps the size its layout gives it: the frames follow the label, not the
    // other way round. Fixed now, it would keep a size the window had only for a moment.
    setScaledContents(true);
    m_pLoading->stop();
    setMovie(movie);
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

void ClickableLabel::stopLoading()
{
    m_pLoading->stop();
    if (movie() == m_pLoading)
        setMovie(nullptr);
}

bool ClickableLabel::isLoading() const
{
    return movie() == m_pLoading && m_pLoading->state() == QMovie::Running;
}

QRect ClickableLabel::pictureArea() const
{
    QRect area = contentsRect();
    for (const QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        // Inside the margins of the parent's layout, which the label may overflow.
        const QLayout *layout = ancestor->layout();
        const QRect shown = layout ? ancestor->rect().marginsRemoved(layout->contentsMargins()) : ancestor->rect();
        area &= shown.translated(-mapTo(ancestor, QPoint()));
        if (ancestor->isWindow())
            break;
    }
    return area;
}

void ClickableLabel::activate()
{
    emit clicked();
}

void ClickableLabel::keyPressEvent(QKeyEvent *event)
{
    // A picture that takes the focus is the message's link: Return opens it.
    if (event->key() == Qt::Key_Return && event->modifiers() == Qt::NoModifier) {
        activate();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    emit clicked();
}

void ClickableLabel::paintEvent(QPaintEvent *event)
{
    if (m_pixImage.isNull() && !movie()) {
        QLabel::paintEvent(event);
    } else {
        // Pictures and animations are drawn here once, fitted; QLabel would stretch them.
        QPainter painter(this);
        drawFrame(&painter);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect area = pictureArea();
        if (!m_pixImage.isNull()) {
            painter.drawPixmap(CPictureFit::TargetRect(LogicalSize(m_pixImage), area, CPictureFit::Scaling::UpOrDown),
                               m_pixImage, QRectF(m_pixImage.rect()));
            return;
        }
        drawMovieFrame(painter, area);
    }
    if (m_bFailed) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(CPictureFit::TargetRect(LogicalSize(m_pixFailed), pictureArea(), CPictureFit::Scaling::DownOnly),
                           m_pixFailed, QRectF(m_pixFailed.rect()));
    }
}

void ClickableLabel::drawMovieFrame(QPainter &painter, const QRect &area) const
{
    QMovie *current = movie();
    if (!current->isValid())
        return;
    const QPixmap frame = current->currentPixmap();
    // The loading animation keeps its own size.
    if (current == m_pLoading || !hasScaledContents()) {
        painter.drawPixmap(CPictureFit::TargetRect(LogicalSize(frame), area, CPictureFit::Scaling::DownOnly), frame,
                           QRectF(frame.rect()));
        return;
    }
    // A message's animation is drawn once per frame, scaled by the painter as it draws.
    const QSizeF logical = QSizeF(frame.size()) / devicePixelRatioF();
    painter.drawPixmap(CPictureFit::TargetRect(logical, area, CPictureFit::Scaling::UpOrDown), frame, QRectF(frame.rect()));
}

} // namespace RQUI
