#pragma once

#include <QSize>
#include <QtGlobal>

class QPixmap;
class QRect;
class QRectF;
class QSizeF;

/**
 * Sizes of pictures shown in a box given in logical pixels on a screen of some device
 * pixel ratio. A picture keeps its aspect ratio everywhere; the pixmaps made here carry
 * the ratio they are drawn at, so that they are drawn pixel for pixel.
 */
class CPictureFit
{
public:
    CPictureFit() = delete;

    enum class Scaling { DownOnly, UpOrDown };

    /// The box of the skin's failure and empty pictures, in logical pixels.
    static constexpr QSize kSkinPictureBox{288, 200};

    /// The device pixels of a picture of source pixels that fits box at the ratio,
    /// keeping its aspect ratio. DownOnly leaves a picture that already fits as it is.
    static QSize DeviceSize(const QSize &source, const QSize &box, qreal ratio, Scaling scaling);
    /// The ratio at which device pixels are drawn so that they fit box: never below 1,
    /// so a small picture keeps its own size in logical pixels.
    static qreal PixelRatio(const QSize &device, const QSize &box);
    /// The pixmap scaled down to fit box at the ratio, with its device pixel ratio set.
    /// What QIcon::pixmap() gives, without an entry in the host's pixmap cache.
    static QPixmap ScaledDownToFit(const QPixmap &pixmap, const QSize &box, qreal ratio);
    /// The pixmap scaled down to fit and centred on a transparent canvas of box at the
    /// ratio: a label that stretches its contents to its own size shows it unstretched.
    static QPixmap CentredInBox(const QPixmap &pixmap, const QSize &box, qreal ratio);
    /// Where a picture of that logical size is drawn in area: scaled to fit, keeping its
    /// aspect ratio, and centred.
    static QRectF TargetRect(const QSizeF &logicalSize, const QRect &area, Scaling scaling);
};
