#include "ui/CPictureCheck.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>
#include <QUrl>

#include "server/BoundedReply.h"

bool CPictureCheck::IsWithinLimits(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > BoundedReply::LimitsOf(BoundedReply::Kind::Picture).maxBytes)
        return false;
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    // A format that cannot tell its size without decoding is not decoded at all.
    const QSize size = reader.size();
    return size.isValid() && size.width() <= kMaxFrameSide && size.height() <= kMaxFrameSide;
}

bool CPictureCheck::IsWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}
