#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>

// Picture files of every format the window reads, made for tests: honest ones, and ones
// whose container says one size and carries another. Large pictures are made piece by
// piece, so that a 20000 x 20000 picture costs the test a few hundred KB, not gigabytes.
namespace uitest {

/// A picture of one colour, written by Qt's own writer for the format ("png", "ico", "webp", ...).
QByteArray writtenPicture(const QSize &size, const QColor &colour, const char *format);
/// An uncompressed true-colour TGA of one colour.
QByteArray tgaBytes(const QSize &size, const QColor &colour);
/// A black 8-bit grey PNG made row by row.
QByteArray hugePngBytes(const QSize &size);

/// One entry of an icon file: the size its directory lists (a side of 256 is written as 0) and its image.
struct IconEntry
{
    QSize listed;
    QByteArray image;
};
/// An ICO (or a CUR) holding the entries in that order.
QByteArray iconFile(const QList<IconEntry> &entries, bool cursor = false);
/// The DIB header and pixels of an icon entry of one colour, as Qt's icon writer makes them.
QByteArray iconDib(const QSize &size, const QColor &colour);

/// An animated GIF on a screen of that size, looping, whose frames (each of one colour,
/// at the top left) have the sizes given, 20 ms apart. Made without holding any frame.
/// With plainCodes, every pixel is coded on its own, as barely compressible pictures are
/// (six bits a pixel).
QByteArray flatGif(const QSize &screen, const QList<QSize> &frames, bool plainCodes = false);

/// An uncompressed 8-bit grey TIFF of the first size, followed by directories that list
/// the other sizes (their pixels are the first directory's); tile gives every directory a
/// tile size when valid.
/// A tile side of 0 leaves its tag out; rowsPerStrip 0 is the first image's height.
QByteArray tiffFile(const QList<QSize> &sizes, const QSize &tile = QSize(), quint32 rowsPerStrip = 0);

/// An animated WebP on that canvas whose one frame says it is of frame size and carries
/// the bitstream of a Qt-written still of the canvas's size.
QByteArray animatedWebP(const QSize &canvas, const QSize &frame, const QColor &colour);

/// The data with a little-endian (or big-endian) 16- or 32-bit value written at offset.
QByteArray patched(QByteArray data, int offset, quint32 value, int bytes, bool bigEndian = false);

} // namespace uitest
