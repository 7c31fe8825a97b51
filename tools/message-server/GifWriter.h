#pragma once

#include <QByteArray>
#include <QVector>

class QImage;

/**
 * Writes animated GIF files. Qt reads GIF but cannot write it, and the tools
 * need animations for their pictures and skins.
 *
 * Every frame is mapped onto one fixed 256-colour palette (a colour cube and a
 * grey ramp) and compressed with GIF's LZW.
 */
class GifWriter
{
public:
    /// All frames must have the size of the first; the animation loops forever.
    static QByteArray encode(const QVector<QImage> &frames, int frameDelayMs);
};
