#pragma once

class QByteArray;
class QSize;
class QUrl;

/// Limits of the icons and pictures that the window downloads and decodes.
class CPictureCheck
{
public:
    CPictureCheck() = delete;

    /// Largest frame width and height, in pixels.
    static constexpr int kMaxFrameSide = 4096;

    /// True when the data is an image that Qt reads, within the picture download cap, whose
    /// frame size (read from the header, before anything is decoded) is within the side limit.
    static bool IsWithinLimits(const QByteArray &data);
    /// The pixels a decoder of the data holds for one frame: the image size, or for a GIF
    /// the larger of its first frame and its logical screen. Invalid when Qt cannot read it.
    static QSize CanvasSize(const QByteArray &data);
    /// Pictures come from the web only: http or https with a host.
    static bool IsWebUrl(const QUrl &url);
};
