#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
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
    /// The kinds of picture that can be drawn.
    static QStringList kinds();
    /// The file name suffixes that pictures can be encoded as.
    static QStringList suffixes();
    /// The size the picture is drawn at: its own, or its kind's usual size.
    static QSize sizeOf(const PictureSpec &picture);
};
