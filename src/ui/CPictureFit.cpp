/*
 * Turns a picture's size and a box in logical pixels into the device size to decode or scale to,
 * the pixel ratio to tag the result with, and the rectangle to paint it in. FittedSize holds the
 * one scaling rule, with aspect ratio kept, for both DeviceSize and TargetRect. CentredInBox
 * chains them all to paint a picture onto a transparent canvas of the box's size.
 */
#include "ui/CPictureFit.h"

#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QtMath>

namespace {
QSizeF FittedSize(const QSizeF &size, const QSizeF &box, CPictureFit::Scaling scaling)
{
    // The invalid size returned here also counts as empty, which is what callers test for.
    if (size.isEmpty() || box.isEmpty())
        return QSizeF();
    if (scaling == CPictureFit::Scaling::DownOnly && size.width() <= box.width() && size.height() <= box.height())
        return size;
    return size.scaled(box, Qt::KeepAspectRatio);
}
}

QSize CPictureFit::DeviceSize(const QSize &source, const QSize &box, qreal ratio, Scaling scaling)
{
    const QSizeF fitted = FittedSize(QSizeF(source), QSizeF(box) * ratio, scaling);
    // Rounded, but never to nothing: a 1 x 4000 line stays one pixel wide.
    return fitted.isEmpty() ? QSize() : QSize(qMax(1, qRound(fitted.width())), qMax(1, qRound(fitted.height())));
}

qreal CPictureFit::PixelRatio(const QSize &device, const QSize &box)
{
    if (device.isEmpty() || box.isEmpty())
        return 1.0;
    // A 60 x 30 picture for a 40 x 40 box gets 1.5 and shows at 40 x 20; a 20 x 20 one stays at
    // 1.0, so small pictures are not shrunk.
    return qMax(1.0, qMax(qreal(device.width()) / box.width(), qreal(device.height()) / box.height()));
}

QPixmap CPictureFit::ScaledDownToFit(const QPixmap &pixmap, const QSize &box, qreal ratio)
{
    const QSize device = DeviceSize(pixmap.size(), box, ratio, Scaling::DownOnly);
    if (device.isEmpty())
        return QPixmap();
    // DeviceSize has already kept the proportions; fitting again could miss the rounded size by a
    // pixel.
    QPixmap scaled = device == pixmap.size() ? pixmap : pixmap.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(PixelRatio(device, box));
    return scaled;
}

QPixmap CPictureFit::CentredInBox(const QPixmap &pixmap, const QSize &box, qreal ratio)
{
    // UpOrDown lets the box grow with the ratio: 40 x 40 at 1.5 gives 60 x 60.
    const QSize canvasSize = DeviceSize(box, box, ratio, Scaling::UpOrDown);
    // A picture made for this box is its own canvas: rows showing one icon share its pixels.
    if (pixmap.size() == canvasSize && qFuzzyCompare(pixmap.devicePixelRatio(), ratio))
        return pixmap;
    const QPixmap picture = ScaledDownToFit(pixmap, box, ratio);
    // Also catches an empty box, before a canvas is made from its invalid size.
    if (picture.isNull())
        return QPixmap();
    QPixmap canvas(canvasSize);
    canvas.setDevicePixelRatio(ratio);
    // A new pixmap's pixels are uninitialised, and the picture may not cover them all.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF logical = QSizeF(picture.size()) / picture.devicePixelRatio();
    painter.drawPixmap(TargetRect(logical, QRect(QPoint(), box), Scaling::DownOnly), picture, QRectF(picture.rect()));
    return canvas;
}

QRectF CPictureFit::TargetRect(const QSizeF &logicalSize, const QRect &area, Scaling scaling)
{
    const QSizeF size = FittedSize(logicalSize, QSizeF(area.size()), scaling);
    // On whole logical pixels, so that a picture made for the ratio lands on device pixels.
    const qreal left = area.x() + qFloor((area.width() - size.width()) / 2);
    const qreal top = area.y() + qFloor((area.height() - size.height()) / 2);
    return QRectF(left, top, size.width(), size.height());
}
