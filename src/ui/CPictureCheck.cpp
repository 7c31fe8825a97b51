#include "ui/CPictureCheck.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>
#include <QUrl>

#include "server/BoundedReply.h"

namespace {
constexpr char kGifSignature[] = "GIF8";
constexpr int kGifScreenWidthOffset = 6;
constexpr int kGifScreenHeightOffset = 8;
constexpr int kGifHeaderBytes = 10;

int LittleEndian16(const QByteArray &data, int offset)
{
    return quint8(data.at(offset)) | (quint8(data.at(offset + 1)) << 8);
}
}

bool CPictureCheck::IsWithinLimits(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > BoundedReply::LimitsOf(BoundedReply::Kind::Picture).maxBytes)
        return false;
    // A format that cannot tell its size without decoding is not decoded at all.
    const QSize size = CanvasSize(data);
    return size.isValid() && size.width() <= kMaxFrameSide && size.height() <= kMaxFrameSide;
}

QSize CPictureCheck::CanvasSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QSize();
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return QSize();
    const QSize frame = reader.size();
    if (!data.startsWith(kGifSignature) || data.size() < kGifHeaderBytes || !frame.isValid())
        return frame;
    // The reader tells a GIF's first frame; its decoder paints every frame on the whole
    // logical screen, which the header gives.
    const QSize screen(LittleEndian16(data, kGifScreenWidthOffset), LittleEndian16(data, kGifScreenHeightOffset));
    return frame.expandedTo(screen);
}

bool CPictureCheck::IsWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}
