#pragma once

class QByteArray;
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
    /// Pictures come from the web only: http or https with a host.
    static bool IsWebUrl(const QUrl &url);
};
