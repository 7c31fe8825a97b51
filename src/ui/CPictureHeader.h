#pragma once

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

/**
 * What a picture's own headers say about the images its decoder builds, read without
 * decoding anything. The format is told by the data's signature, never by what a Qt image
 * plug-in claims, and the decoder is then held to that format: the sizes read here are the
 * sizes that decoder allocates. Every frame, directory entry, embedded picture, image file
 * directory and tile counts, not only the first, since a container may say one size and
 * carry another.
 *
 * Only formats read here are known; anything else (including every other format an
 * installed Qt plug-in reads) is Format::Unknown.
 */
class CPictureHeader
{
public:
    enum class Format { Unknown, Png, Jpeg, Gif, Bmp, Ico, Cur, WebP, Tiff, Tga };

    struct Info
    {
        Format format = Format::Unknown;
        /// False when the format is known but its headers are damaged or cut short.
        bool readable = false;
        /// The image a still decode reads: a GIF's canvas, an icon's first entry, a TIFF's first directory.
        QSize first;
        /// The widest and the tallest image of the data: every frame, entry, canvas and tile.
        QSize largest;
        /// GIF only: the logical screen that every frame is painted on.
        QSize canvas;
        /// GIF only: the most work one frame gives its decoder: the pixels it holds plus the
        /// compressed bytes it is read from.
        qint64 largestFrameWork = 0;
        int frames = 0;
    };

    CPictureHeader() = delete;

    static Info Read(const QByteArray &data);
    /// The Qt image format that decodes it ("png", "gif", ...); empty for Unknown.
    static QByteArray QtFormat(Format format);
};
