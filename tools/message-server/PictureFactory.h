#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class QImage;
struct PictureSpec;

/// Draws the tools' pictures with QPainter and encodes them as PNG, JPEG or animated GIF.
class PictureFactory
{
public:
    /// The encoded file, or empty bytes for an unknown kind or suffix.
    static QByteArray render(const PictureSpec &picture);
    /// The frames drawn for the picture, in display order.
    static QVector<QImage> drawFrames(const PictureSpec &picture);
    /// The MIME type for a file name's suffix; "application/octet-stream" when unknown.
    static QString mimeTypeForFile(const QString &fileName);
};
