/*
 * Judges picture data by its byte count and headers alone, before any pixel is decoded. Check()
 * stops at the first ground for refusal and returns it with the parsed header, which
 * AnimatesWithinBudget() can then weigh. No state is kept between calls.
 */
#include "ui/CPictureCheck.h"

#include <QByteArray>
#include <QUrl>

#include "server/BoundedReply.h"

namespace {
constexpr qint64 kCanvasWorkShare = 4;
}

CPictureCheck::Result CPictureCheck::Check(const QByteArray &data)
{
    Result result;
    // Empty is the verdict a Result starts with.
    if (data.isEmpty())
        return result;
    if (data.size() > BoundedReply::LimitsOf(BoundedReply::Kind::Picture).maxBytes) {
        result.verdict = Verdict::OverDownloadCap;
        return result;
    }
    result.header = CPictureHeader::Read(data);
    const QSize largest = result.header.largest;
    // Tested before readable, which is false for an unknown format too and would report it as
    // damaged.
    if (result.header.format == CPictureHeader::Format::Unknown)
        result.verdict = Verdict::UnknownFormat;
    else if (!result.header.readable)
        result.verdict = Verdict::DamagedHeader;
    else if (largest.width() > kMaxFrameSide || largest.height() > kMaxFrameSide)
        result.verdict = Verdict::FrameTooLarge;
    else
        result.verdict = Verdict::Accepted;
    return result;
}

bool CPictureCheck::AnimatesWithinBudget(const CPictureHeader::Info &header)
{
    // Widened before multiplying, as two 16-bit GIF sides can overflow an int. A 1000 x 1000 frame
    // filling its canvas costs 1,000,000 + 250,000, leaving 60,720 of 1,310,720 for compressed
    // bytes.
    const qint64 canvasPixels = qint64(header.canvas.width()) * header.canvas.height();
    return header.format == CPictureHeader::Format::Gif
        && header.largestFrameWork + canvasPixels / kCanvasWorkShare <= kMaxAnimationFrameWork;
}

const char *CPictureCheck::Reason(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Accepted: return "accepted";
    case Verdict::Empty: return "empty";
    case Verdict::OverDownloadCap: return "larger than the download cap";
    case Verdict::UnknownFormat: return "not of a format the window shows (PNG, JPEG, GIF, BMP, ICO, CUR, WebP, TIFF, TGA)";
    case Verdict::DamagedHeader: return "its headers are damaged or cut short";
    // The number repeats kMaxFrameSide and must change with it.
    case Verdict::FrameTooLarge: return "one of its images is larger than 4096 pixels on a side";
    }
    return "";
}

bool CPictureCheck::IsWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}
