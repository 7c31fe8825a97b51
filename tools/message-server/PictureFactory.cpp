/*
 * Turns a picture description into the bytes of an image file. A request enters at render, which
 * checks the kind, lets the file name's suffix choose the format and has drawFrames paint one
 * QImage per frame; inside drawFrame the kind selects the painting routine. Stills are then
 * encoded by encodeStill and GIFs by GifWriter. Colour and size fall back to defaults when the
 * description leaves them unset. No state is kept between calls, so a frame depends only on the
 * description, its number and the frame count.
 */
#include "PictureFactory.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "GifWriter.h"
#include "PictureSpec.h"

namespace {
const QSize kIconSize(64, 64);
// The detail pane shows pictures 462 x 350; drawn at that size they are not stretched.
const QSize kBannerSize(462, 350);
const QSize kSpinnerSize(128, 128);
const QSize kPlaceholderSize(288, 200);
constexpr int kFrameDelayMs = 90;
// On the 0 to 100 scale of QImage::save; PNG passes -1 there instead, which asks for Qt's default.
constexpr int kJpegQuality = 88;
// Must stay at least 2, because drawSpinner divides by one less than this.
constexpr int kSpinnerDots = 12;
const QColor kFallbackColour(0x3d, 0x7e, 0xdb);

// A colour name that QColor cannot read gives an invalid colour, so a missing or misspelt one ends
// up here as the fallback.
QColor colourFor(const PictureSpec &picture)
{
    return picture.colour.isValid() ? picture.colour : kFallbackColour;
}

// Tries bold sizes downwards in steps of 2 until the text fits the box's width on one line. From
// 32 the last try is 10; if even that is too wide, the font stays there and the word wrap takes
// over. A start of 8 or less skips the loop and keeps the painter's own size. Height is not
// measured.
void fitText(QPainter &p, const QRectF &box, const QString &text, int startPixelSize)
{
    QFont font = p.font();
    font.setBold(true);
    for (int px = startPixelSize; px > 8; px -= 2) {
        font.setPixelSize(px);
        if (QFontMetricsF(font).horizontalAdvance(text) <= box.width())
            break;
    }
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
}

void drawIcon(QPainter &p, const QSize &size, const QColor &colour, const QString &text, qreal phase, bool animated)
{
    const QRectF box(0, 0, size.width(), size.height());
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, colour.lighter(125));
    fill.setColorAt(1, colour.darker(120));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The inset of one pixel keeps the antialiased edge inside the image; the corners outside the
    // curve stay transparent.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), size.width() * 0.22, size.height() * 0.22);
    p.setPen(Qt::white);
    fitText(p, box.adjusted(6, 6, -6, -6), text, size.height() / 2);
    if (animated) {
        // A spark circling the glyph, so that an animated icon visibly moves.
        const qreal angle = phase * 2 * M_PI;
        // With y pointing down the spark runs clockwise. On a 64 x 64 icon its orbit has radius
        // 19.2: phase 0 puts it at (51.2, 32), phase 0.25 at (32, 51.2).
        const QPointF centre(size.width() / 2.0 + size.width() * 0.3 * qCos(angle),
                             size.height() / 2.0 + size.height() * 0.3 * qSin(angle));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawEllipse(centre, size.width() * 0.08, size.height() * 0.08);
    }
}

void drawBanner(QPainter &p, const QSize &size, const QColor &colour, const QString &text, qreal phase)
{
    const QRectF box(0, 0, size.width(), size.height());
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, colour.lighter(140));
    fill.setColorAt(1, colour.darker(135));
    p.fillRect(box, fill);

    // Soft circles give the flat colour some depth; the phase moves them in animations.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        // One whole phase is one full turn, so the last frame leads back into the first. The 1.7
        // radians between circles keep them from moving in step.
        const qreal angle = phase * 2 * M_PI + i * 1.7;
        // For a height of 350 the radii are 87.5, 129.5, 171.5 and 213.5; what runs past the edge
        // is clipped.
        const qreal r = size.height() * (0.25 + 0.12 * i);
        const QPointF centre(size.width() * (0.15 + 0.25 * i) + 18 * qCos(angle),
                             size.height() * (0.8 - 0.2 * (i % 2)) + 12 * qSin(angle));
        p.setBrush(QColor(255, 255, 255, 28 + 8 * i));
        p.drawEllipse(centre, r, r);
    }
    p.setPen(Qt::white);
    fitText(p, box.adjusted(24, 24, -24, -24), text, size.height() / 5);
}

void drawSpinner(QPainter &p, const QSize &size, const QColor &colour, int frame, int frames)
{
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const qreal radius = qMin(size.width(), size.height()) * 0.34;
    const qreal dot = radius * 0.18;
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kSpinnerDots; ++i) {
        // Multiplying before dividing keeps the integer shift useful: frame 3 of 8 gives 36 / 8 =
        // 4. Dot 4 then has age 0 and is faintest at alpha 0.15, while dot 3 has age 11 and is
        // opaque. Adding kSpinnerDots keeps the left side of % positive.
        const int age = (i - frame * kSpinnerDots / qMax(1, frames) + kSpinnerDots) % kSpinnerDots;
        QColor c = colour;
        c.setAlphaF(0.15 + 0.85 * (age / qreal(kSpinnerDots - 1)));
        const qreal angle = 2 * M_PI * i / kSpinnerDots;
        p.setBrush(c);
        p.drawEllipse(centre + QPointF(radius * qCos(angle), radius * qSin(angle)), dot, dot);
    }
}

void drawPlaceholder(QPainter &p, const QSize &size, const QColor &colour, bool failed)
{
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const qreal r = qMin(size.width(), size.height()) * 0.3;
    p.setPen(QPen(colour, r * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(colour.lighter(185));
    p.drawEllipse(centre, r, r);
    if (failed) {
        // At 288 x 200, r is 60 and k is 25.2, so the cross reaches about 35.6 from the centre and
        // stays inside the ring.
        const qreal k = r * 0.42;
        p.drawLine(centre + QPointF(-k, -k), centre + QPointF(k, k));
        p.drawLine(centre + QPointF(-k, k), centre + QPointF(k, -k));
    } else {
        // An empty tray.
        QPainterPath tray;
        tray.moveTo(centre + QPointF(-r * 0.55, -r * 0.05));
        tray.lineTo(centre + QPointF(-r * 0.55, r * 0.4));
        tray.lineTo(centre + QPointF(r * 0.55, r * 0.4));
        tray.lineTo(centre + QPointF(r * 0.55, -r * 0.05));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tray);
    }
}

QImage drawFrame(const PictureSpec &picture, int frame, int frames)
{
    const QSize size = PictureFactory::sizeOf(picture);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and an icon does not paint its corners.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor colour = colourFor(picture);
    // Dividing by frames rather than frames - 1 stops short of 1: four frames get 0, 0.25, 0.5 and
    // 0.75, so the loop does not show its first position twice.
    const qreal phase = frames > 1 ? qreal(frame) / frames : 0;
    if (picture.kind == QLatin1String("icon"))
        drawIcon(p, size, colour, picture.text, phase, frames > 1);
    else if (picture.kind == QLatin1String("spinner"))
        drawSpinner(p, size, colour, frame, frames);
    else if (picture.kind == QLatin1String("failed") || picture.kind == QLatin1String("empty"))
        drawPlaceholder(p, size, colour, picture.kind == QLatin1String("failed"));
    else
        drawBanner(p, size, colour, picture.text, phase);
    p.end();
    return image;
}

QByteArray encodeStill(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (qstrcmp(format, "JPG") == 0) {
        // JPEG has no alpha: put the picture on white rather than on black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        flat.save(&buffer, format, quality);
    } else {
        image.save(&buffer, format, quality);
    }
    return bytes;
}

// Takes what follows the last dot, in lower case, so "A.JPG" and "a.jpg" are treated alike.
QString suffixOf(const QString &fileName)
{
    return QFileInfo(fileName).suffix().toLower();
}
}

// Gives at least one image, which render relies on when it takes the first. Only a GIF gets more;
// a frame count below 1 counts as 1.
QVector<QImage> PictureFactory::drawFrames(const PictureSpec &picture)
{
    const bool animated = suffixOf(picture.file) == QLatin1String("gif");
    const int frames = animated ? qMax(1, picture.frames) : 1;
    QVector<QImage> images;
    images.reserve(frames);
    for (int i = 0; i < frames; ++i)
        images.append(drawFrame(picture, i, frames));
    return images;
}

// A kind added here also needs a branch in drawFrame, and in sizeOf if its size differs; otherwise
// it is drawn as a banner, as "animation" is on purpose.
QStringList PictureFactory::kinds()
{
    return {QStringLiteral("icon"), QStringLiteral("banner"), QStringLiteral("animation"),
            QStringLiteral("spinner"), QStringLiteral("failed"), QStringLiteral("empty")};
}

QStringList PictureFactory::suffixes()
{
    return {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif")};
}

QSize PictureFactory::sizeOf(const PictureSpec &picture)
{
    // Both sides must be positive. A size of 100 x 0 is dropped as a whole, not completed from the
    // default.
    if (picture.size.isValid() && !picture.size.isEmpty())
        return picture.size;
    if (picture.kind == QLatin1String("icon"))
        return kIconSize;
    if (picture.kind == QLatin1String("spinner"))
        return kSpinnerSize;
    if (picture.kind == QLatin1String("failed") || picture.kind == QLatin1String("empty"))
        return kPlaceholderSize;
    return kBannerSize;
}

QByteArray PictureFactory::render(const PictureSpec &picture)
{
    // Checked here because drawFrame would paint an unknown kind as a banner.
    if (!kinds().contains(picture.kind))
        return QByteArray();
    const QString suffix = suffixOf(picture.file);
    if (suffix == QLatin1String("png"))
        return encodeStill(drawFrames(picture).first(), "PNG", -1);
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return encodeStill(drawFrames(picture).first(), "JPG", kJpegQuality);
    if (suffix == QLatin1String("gif"))
        return GifWriter::encode(drawFrames(picture), kFrameDelayMs);
    return QByteArray();
}

// Covers "zip" as well, which render cannot produce.
QString PictureFactory::mimeTypeForFile(const QString &fileName)
{
    const QString suffix = suffixOf(fileName);
    if (suffix == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (suffix == QLatin1String("zip"))
        return QStringLiteral("application/zip");
    return QStringLiteral("application/octet-stream");
}
