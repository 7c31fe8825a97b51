/*
 * Encodes frames as one GIF byte array: header, shared palette, a loop block if there is more than
 * one frame, then the frames and a trailer byte. A frame is scaled if needed, flattened on white
 * and converted to palette indices; LzwEncoder turns these into codes, CodePacker packs the codes
 * into bytes and appendSubBlocks cuts the bytes up. Each frame needs an LzwEncoder of its own,
 * since reset() restarts the code table but does not empty the packer.
 */
#include "GifWriter.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QVector>

namespace {
constexpr int kPaletteSize = 256;
constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 51;
constexpr int kMinCodeSize = 8;
constexpr int kClearCode = 1 << kMinCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kMaxCodeWidth = 12;
constexpr int kMaxCode = (1 << kMaxCodeWidth) - 1;
constexpr int kMaxSubBlock = 255;
constexpr quint8 kGlobalTableFlags = 0xF7; // global table, 8-bit colour, 256 entries
// Disposal method 2 sits in bits 2 to 4, hence 2 << 2; the transparency bit stays 0.
constexpr quint8 kDisposeToBackground = 0x08;

QVector<QRgb> fixedPalette()
{
    QVector<QRgb> palette;
    palette.reserve(kPaletteSize);
    for (int r = 0; r < kCubeLevels; ++r)
        for (int g = 0; g < kCubeLevels; ++g)
            for (int b = 0; b < kCubeLevels; ++b)
                palette.append(qRgb(r * kCubeStep, g * kCubeStep, b * kCubeStep));
    // The rest of the table is a grey ramp, which the cube covers poorly.
    const int greys = kPaletteSize - palette.size();
    // The cube's 6 * 6 * 6 = 216 colours leave 40 greys, from 6 to 248; black and white are
    // already in the cube.
    for (int i = 0; i < greys; ++i) {
        const int level = (i + 1) * 255 / (greys + 1);
        palette.append(qRgb(level, level, level));
    }
    return palette;
}

// GIF has no alpha here: transparent parts become white, as on the window's light background.
QImage flattenOnWhite(const QImage &frame)
{
    QImage flat(frame.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, frame);
    return flat;
}

void appendLe16(QByteArray &out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

/// Packs codes of varying width, least significant bit first, as GIF wants.
class CodePacker
{
public:
    void put(int code, int width)
    {
        // At most 7 bits remain from the previous call, so with a 12-bit code the buffer holds no
        // more than 19 of its 32 bits.
        m_buffer |= quint32(code) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_bytes.append(char(m_buffer & 0xFF));
            m_buffer >>= 8;
            m_bits -= 8;
        }
    }
    QByteArray finish()
    {
        if (m_bits > 0)
            m_bytes.append(char(m_buffer & 0xFF));
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_buffer = 0;
    int m_bits = 0;
};

/// The GIF variant of LZW: the code width grows as the table fills, a clear code restarts it.
class LzwEncoder
{
public:
    QByteArray encode(const QImage &indexed)
    {
        reset();
        m_packer.put(kClearCode, m_width);
        int prefix = -1;
        for (int y = 0; y < indexed.height(); ++y) {
            const uchar *line = indexed.constScanLine(y);
            for (int x = 0; x < indexed.width(); ++x)
                prefix = step(prefix, line[x]);
        }
        if (prefix >= 0) {
            m_packer.put(prefix, m_width);
            // The decoder adds one more entry on reading that code; follow its width.
            if (m_next >= (1 << m_width) && m_width < kMaxCodeWidth)
                ++m_width;
        }
        m_packer.put(kEndCode, m_width);
        return m_packer.finish();
    }

private:
    // Extends the current run by one pixel and returns the code of the run to continue with; a
    // prefix of -1 means no run yet. Codes below 256 are the pixels themselves and need no table
    // entry.
    int step(int prefix, int pixel)
    {
        if (prefix < 0)
            return pixel;
        const quint32 key = (quint32(prefix) << 8) | quint32(pixel);
        const auto found = m_table.constFind(key);
        if (found != m_table.constEnd())
            return found.value();
        m_packer.put(prefix, m_width);
        const int assigned = m_next++;
        m_table.insert(key, assigned);
        // The decoder adds each entry one code later than this table does, so the width grows when
        // entry 512 is assigned, not 511: the next code is the first with 10 bits.
        if (assigned >= (1 << m_width) && m_width < kMaxCodeWidth)
            ++m_width;
        // Entry 4095 uses up the 12-bit codes. The clear code must go out at the old width, before
        // reset() returns to 9 bits; the pixel then starts the first run of the new table.
        if (assigned == kMaxCode) {
            m_packer.put(kClearCode, m_width);
            reset();
        }
        return pixel;
    }

    void reset()
    {
        m_table.clear();
        m_width = kMinCodeSize + 1;
        m_next = kEndCode + 1;
    }

    CodePacker m_packer;
    QHash<quint32, int> m_table;
    int m_width = kMinCodeSize + 1;
    int m_next = kEndCode + 1;
};

void appendSubBlocks(QByteArray &out, const QByteArray &data)
{
    // 600 bytes become blocks of 255, 255 and 90; the zero byte after the loop ends the data.
    for (int pos = 0; pos < data.size(); pos += kMaxSubBlock) {
        const QByteArray chunk = data.mid(pos, kMaxSubBlock);
        out.append(char(chunk.size()));
        out.append(chunk);
    }
    out.append(char(0));
}

void appendLoopExtension(QByteArray &out)
{
    out.append("\x21\xFF\x0B", 3);
    out.append("NETSCAPE2.0");
    // The loop count is the two bytes after \x01, and 0 means forever. The length is passed
    // because the literal contains zero bytes.
    out.append("\x03\x01\x00\x00\x00", 5);
}

void appendFrame(QByteArray &out, const QImage &indexed, int delayCentiseconds)
{
    out.append("\x21\xF9\x04", 3);
    out.append(char(kDisposeToBackground));
    appendLe16(out, delayCentiseconds);
    out.append("\x00\x00", 2);

    out.append(char(0x2C));
    appendLe16(out, 0);
    appendLe16(out, 0);
    appendLe16(out, indexed.width());
    appendLe16(out, indexed.height());
    out.append(char(0));

    out.append(char(kMinCodeSize));
    appendSubBlocks(out, LzwEncoder().encode(indexed));
}
}

QByteArray GifWriter::encode(const QVector<QImage> &frames, int frameDelayMs)
{
    if (frames.isEmpty() || frames.first().isNull())
        return QByteArray();
    const QSize size = frames.first().size();
    const QVector<QRgb> palette = fixedPalette();

    QByteArray out("GIF89a");
    appendLe16(out, size.width());
    appendLe16(out, size.height());
    out.append(char(kGlobalTableFlags));
    out.append("\x00\x00", 2);
    for (const QRgb colour : palette) {
        out.append(char(qRed(colour)));
        out.append(char(qGreen(colour)));
        out.append(char(qBlue(colour)));
    }
    if (frames.size() > 1)
        appendLoopExtension(out);

    // GIF counts in hundredths of a second: 45 ms gives 4, and anything below 10 ms is raised to
    // 1.
    const int delay = qMax(1, frameDelayMs / 10);
    for (const QImage &frame : frames) {
        const QImage sized = frame.size() == size ? frame : frame.scaled(size);
        const QImage indexed = flattenOnWhite(sized).convertToFormat(QImage::Format_Indexed8, palette, Qt::DiffuseDither);
        appendFrame(out, indexed, delay);
    }
    out.append(char(0x3B));
    return out;
}
