#pragma once

#include <QtGlobal>

class QByteArray;
class QPixmap;
class QSize;
class QUrl;

/// Limits of the icons and pictures that the window downloads and decodes.
class CPictureCheck
{
public:
    CPictureCheck() = delete;

    /// Largest download, in bytes; a longer transfer is aborted.
    static constexpr qint64 kMaxPictureBytes = 10 * 1024 * 1024;
    /// Largest frame width and height, in pixels.
    static constexpr int kMaxFrameSide = 4096;
    /// A picture transfer that stalls this long is aborted.
    static constexpr int kTransferTimeoutMs = 30000;

    /// True when the data is an image that Qt reads, within the byte limit, whose frame
    /// size (read from the header, before anything is decoded) is within the side limit.
    static bool IsWithinLimits(const QByteArray &data);
    /// Pictures come from the web only: http or https with a host.
    static bool IsWebUrl(const QUrl &url);
    /// The picture scaled down to fit the size, keeping its aspect ratio; never scaled up.
    /// What QIcon::pixmap() gives for one picture, without filling the host's pixmap cache
    /// with a new entry for every window.
    static QPixmap ScaledDownToFit(const QPixmap &pixmap, const QSize &size);
};
