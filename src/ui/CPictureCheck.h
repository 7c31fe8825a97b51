#pragma once

#include <QtGlobal>

#include "ui/CPictureHeader.h"

class QByteArray;
class QUrl;

/// Limits of the icons and pictures that the window downloads and decodes.
class CPictureCheck
{
public:
    CPictureCheck() = delete;

    /// Largest width and height of any image a picture holds, in pixels.
    static constexpr int kMaxFrameSide = 4096;
    /// What one frame of an animation may cost the GUI thread, which decodes it: the frame's
    /// own pixels and compressed bytes plus a quarter of its canvas's pixels (copied and
    /// converted once a frame). A 1000 x 1000 animation of few colours is within it, as is
    /// a small one on a 2048 x 2048 canvas.
    static constexpr qint64 kMaxAnimationFrameWork = 1280 * 1024;

    enum class Verdict { Accepted, Empty, OverDownloadCap, UnknownFormat, DamagedHeader, FrameTooLarge };

    struct Result
    {
        Verdict verdict = Verdict::Empty;
        CPictureHeader::Info header;
        bool isAccepted() const { return verdict == Verdict::Accepted; }
    };

    /// Whether the data is a picture of a format read here, within the download cap, whose
    /// every image (frame, icon entry, directory, tile, canvas; read from the headers,
    /// before anything is decoded) is within the side limit.
    static Result Check(const QByteArray &data);
    static bool IsWithinLimits(const QByteArray &data) { return Check(data).isAccepted(); }
    /// True for a GIF whose every frame is within the animation frame work: it may play.
    static bool AnimatesWithinBudget(const CPictureHeader::Info &header);
    /// Why a picture was refused, for the log.
    static const char *Reason(Verdict verdict);
    /// Pictures come from the web only: http or https with a host.
    static bool IsWebUrl(const QUrl &url);
};
