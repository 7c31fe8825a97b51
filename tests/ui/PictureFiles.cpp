/*
 * Builds picture files in memory, as byte arrays that a test can serve or decode. The append
 * helpers put integers, PNG chunks, GIF sub-blocks and RIFF chunks at the end of a growing array,
 * and the public functions call them in file order, working out lengths and offsets before the
 * bytes they describe. Sizes given for icon entries, GIF frames, later TIFF directories and WebP
 * frames are written as given, without a check against the pixels, which is how a container comes
 * to contradict its content. patched() changes a field in finished data and also fills in the TGA
 * header.
 */
#include "PictureFiles.h"

#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace uitest {

namespace {

// Writes the low bytes of value, lowest first, and drops what does not fit: 300 in two bytes
// becomes 2c 01.
void appendLe(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// The same for the network order that PNG uses: 300 becomes 00 00 01 2c.
void appendBe32(QByteArray &out, quint32 value)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// type must point to at least four characters. An empty payload is valid and gives a 12-byte
// chunk: length, type and checksum.
void appendPngChunk(QByteArray &out, const char *type, const QByteArray &payload)
{
    appendBe32(out, quint32(payload.size()));
    // The checksum covers type and payload but not the length, so the two are joined for a single
    // crc32 call.
    const QByteArray typed = QByteArray(type, 4) + payload;
    out.append(typed);
    appendBe32(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

/// Deflates height rows of (filter byte, width zero bytes) without holding more than one row.
QByteArray deflatedBlackRows(const QSize &size)
{
    // Zeroed, so that the allocator fields are null and zlib uses its own.
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    // One row serves for the whole picture: filter byte 0 (no filter) and one zero byte per grey
    // pixel.
    const QByteArray row(size.width() + 1, '\0');
    QByteArray out;
    QByteArray chunk(64 * 1024, '\0');
    for (int y = 0; y < size.height(); ++y) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        stream.avail_in = uInt(row.size());
        // The last row alone ends the stream. With a height of 0 the loop is never entered and the
        // result is empty.
        const int flush = y + 1 == size.height() ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled chunk means deflate may have more to give, so it is called again
        // until it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            out.append(chunk.constData(), chunk.size() - int(stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
    }
    deflateEnd(&stream);
    return out;
}

/// GIF's LZW for a run of one colour index, minimum code size 2: the longest string in the
/// table each time, a clear code whenever the table is full.
class ConstantLzw
{
public:
    /// Each pixel as a code of its own, followed by a clear code, so that the table never grows.
    QByteArray encodePlainly(qint64 pixels, int index)
    {
        // The table starts at 3-bit codes and stays there, as a clear code comes before each
        // pixel: 4 pixels take 4 * 6 bits and the end code 3, 27 bits in 4 bytes.
        reset();
        for (qint64 i = 0; i < pixels; ++i) {
            put(kClear);
            put(index);
        }
        return finish();
    }

    QByteArray encode(qint64 pixels, int index)
    {
        reset();
        put(kClear);
        while (pixels > 0) {
            // Takes the longest run the table knows, or what is left. 10 pixels go out as runs of
            // 1, 2, 3 and 4, with the codes index, 6, 7 and 8; the last is already 4 bits wide.
            const int length = int(qMin<qint64>(m_longest, pixels));
            put(length == 1 ? index : kEnd + length - 1);
            pixels -= length;
            if (length == m_longest)
                grow();
            else if (m_next >= (1 << m_width) && m_width < 12)
                ++m_width; // the decoder adds an entry on reading that last code
        }
        return finish();
    }

private:
    static constexpr int kClear = 4;
    static constexpr int kEnd = 5;
    static constexpr int kLastCode = 4095;

    // Writes the end code at the current width and pads the last byte with zero bits.
    QByteArray finish()
    {
        put(kEnd);
        if (m_bits > 0)
            m_out.append(char(m_buffer & 0xff));
        return m_out;
    }
    // Resets the table but not the output or the pending bits, so an object encodes one picture;
    // flatGif() makes a new one for each frame.
    void reset()
    {
        m_next = kEnd + 1;
        m_width = 3;
        m_longest = 1;
    }
    // Adds the string one pixel longer than the longest so far. The width grows once the code just
    // assigned no longer fits: code 8 needs 4 bits. It stops at 12.
    void grow()
    {
        const int assigned = m_next++;
        ++m_longest;
        if (assigned >= (1 << m_width) && m_width < 12)
            ++m_width;
        if (assigned == kLastCode) {
            // The clear code must go out at the old width of 12 bits, before reset() narrows it to
            // 3.
            put(kClear);
            reset();
        }
    }
    // Packs codes from the low bit up. At most 7 bits wait between calls, so a 12-bit code fits
    // the 32-bit buffer easily.
    void put(int code)
    {
        m_buffer |= quint32(code) << m_bits;
        m_bits += m_width;
        while (m_bits >= 8) {
            m_out.append(char(m_buffer & 0xff));
            m_buffer >>= 8;
            m_bits -= 8;
        }
    }

    QByteArray m_out;
    quint32 m_buffer = 0;
    int m_bits = 0;
    // Next free code. It moves together with m_longest: m_next is kEnd + m_longest, which is why
    // encode() can compute a code from a run length.
    int m_next = kEnd + 1;
    int m_width = 3;
    int m_longest = 1;
};

// Splits data as GIF wants it: 600 bytes become blocks of 255, 255 and 90, then the zero-length
// block that ends the list. Empty data gives that last block alone.
void appendSubBlocks(QByteArray &out, const QByteArray &data)
{
    constexpr int kMaxSubBlock = 255;
    for (int pos = 0; pos < data.size(); pos += kMaxSubBlock) {
        const QByteArray block = data.mid(pos, kMaxSubBlock);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
}

// The size field leaves out the padding byte: a 3-byte payload is listed as 3 but takes 12 bytes
// with its header.
void appendRiffChunk(QByteArray &out, const char *fourcc, const QByteArray &payload)
{
    out.append(fourcc, 4);
    appendLe(out, quint32(payload.size()), 4);
    out.append(payload);
    if (payload.size() % 2)
        out.append(char(0));
}

} // namespace

// Empty when Qt cannot write the format or the image, so callers can tell failure from data.
QByteArray writtenPicture(const QSize &size, const QColor &colour, const char *format)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? data : QByteArray();
}

QByteArray tgaBytes(const QSize &size, const QColor &colour)
{
    QByteArray out(18, '\0');
    out[2] = 2; // uncompressed true colour
    // patched() overwrites bytes inside the 18-byte header, which therefore has to exist at full
    // length first.
    out = patched(out, 12, quint32(size.width()), 2);
    out = patched(out, 14, quint32(size.height()), 2);
    out[16] = 24;
    out[17] = 0x20; // top-left origin
    const char bgr[] = {char(colour.blue()), char(colour.green()), char(colour.red())};
    const QByteArray pixel(bgr, 3);
    out.append(pixel.repeated(size.width() * size.height()));
    // Qt reads only files with the version 2 footer.
    out.append(QByteArray(8, '\0'));
    // 18 counts the literal's closing zero, which belongs to the signature.
    out.append("TRUEVISION-XFILE.", 18);
    return out;
}

// Header and rows come from the same size, so this picture is honest, only large: 20000 x 20000
// unpacks to 20000 rows of 20001 bytes.
QByteArray hugePngBytes(const QSize &size)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBe32(header, quint32(size.width()));
    appendBe32(header, quint32(size.height()));
    header.append("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", deflatedBlackRows(size));
    appendPngChunk(png, "IEND", QByteArray());
    return png;
}

QByteArray iconFile(const QList<IconEntry> &entries, bool cursor)
{
    QByteArray out;
    appendLe(out, 0, 2);
    appendLe(out, cursor ? 2 : 1, 2);
    appendLe(out, quint32(entries.size()), 2);
    // Images start after the 6-byte header and 16 bytes per entry: with two entries the first lies
    // at 38, the second at 38 plus the first one's size.
    quint32 offset = quint32(6 + 16 * entries.size());
    for (const IconEntry &entry : entries) {
        // One byte per side, so 256 becomes 0.
        out.append(char(entry.listed.width() & 0xff));
        out.append(char(entry.listed.height() & 0xff));
        out.append("\0\0", 2);
        appendLe(out, 1, 2);  // planes (a cursor's hot spot x)
        appendLe(out, 32, 2); // bits (a cursor's hot spot y)
        appendLe(out, quint32(entry.image.size()), 4);
        appendLe(out, offset, 4);
        offset += quint32(entry.image.size());
    }
    // Same order as the directory above, whose offsets depend on it.
    for (const IconEntry &entry : entries)
        out.append(entry.image);
    return out;
}

// Cuts the image out of a one-entry icon by the length and offset in its directory entry. It needs
// Qt's icon writer: at() below reads up to byte 19 of the result.
QByteArray iconDib(const QSize &size, const QColor &colour)
{
    const QByteArray ico = writtenPicture(size, colour, "ico");
    constexpr int kEntry = 6;
    const int bytes = int(quint8(ico.at(kEntry + 8)) | (quint8(ico.at(kEntry + 9)) << 8) | (quint8(ico.at(kEntry + 10)) << 16));
    const int offset = int(quint8(ico.at(kEntry + 12)) | (quint8(ico.at(kEntry + 13)) << 8));
    return ico.mid(offset, bytes);
}

// Frames alternate between the first two colours of the table, so neighbouring frames can be told
// apart.
QByteArray flatGif(const QSize &screen, const QList<QSize> &frames, bool plainCodes)
{
    QByteArray out("GIF89a");
    appendLe(out, quint32(screen.width()), 2);
    appendLe(out, quint32(screen.height()), 2);
    out.append("\x81\x00\x00", 3); // a global table of four colours
    out.append("\xd0\x20\x30" "\x20\x40\xd0" "\xff\xff\xff" "\x00\x00\x00", 12);
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int i = 0; i < frames.size(); ++i) {
        out.append("\x21\xf9\x04\x00\x02\x00\x00\x00", 8); // 20 ms
        out.append(char(0x2c));
        appendLe(out, 0, 4);
        appendLe(out, quint32(frames.at(i).width()), 2);
        appendLe(out, quint32(frames.at(i).height()), 2);
        out.append(char(0));
        out.append(char(2));
        // 64 bits, because two 16-bit sides can multiply to more than an int holds.
        const qint64 pixels = qint64(frames.at(i).width()) * frames.at(i).height();
        appendSubBlocks(out, plainCodes ? ConstantLzw().encodePlainly(pixels, i % 2) : ConstantLzw().encode(pixels, i % 2));
    }
    out.append(char(0x3b));
    return out;
}

// Lays out an 8-byte header, the pixels, then one directory per size. sizes needs at least one
// entry, because the pixels are made from the first.
QByteArray tiffFile(const QList<QSize> &sizes, const QSize &tile, quint32 rowsPerStrip)
{
    const QSize first = sizes.value(0);
    const quint32 pixelsAt = 8;
    QByteArray out("II*\0", 4);
    const int pixelBytes = first.width() * first.height();
    // Padding keeps the first directory on an even offset: 5 x 5 pixels take 25 bytes, padded to
    // 26, so it starts at 34.
    appendLe(out, quint32(pixelsAt + pixelBytes + (pixelBytes % 2)), 4);
    out.append(QByteArray(pixelBytes + (pixelBytes % 2), char(0x80)));
    for (int i = 0; i < sizes.size(); ++i) {
        struct Entry { quint32 tag, type, value; };
        // Tags stay in ascending order, which TIFF requires; the tile tags can be added at the end
        // because theirs are the highest.
        QList<Entry> entries{{256, 4, quint32(sizes.at(i).width())}, {257, 4, quint32(sizes.at(i).height())},
                             {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, pixelsAt}, {277, 3, 1},
                             {278, 4, rowsPerStrip ? rowsPerStrip : quint32(first.height())}, {279, 4, quint32(pixelBytes)}};
        if (tile.width() > 0)
            entries += {322, 4, quint32(tile.width())};
        if (tile.height() > 0)
            entries += {323, 4, quint32(tile.height())};
        appendLe(out, quint32(entries.size()), 2);
        for (const Entry &entry : entries) {
            appendLe(out, entry.tag, 2);
            appendLe(out, entry.type, 2);
            appendLe(out, 1, 4);
            // A 16-bit value sits in the first two of these four bytes, which little-endian order
            // gives by itself.
            appendLe(out, entry.value, 4);
        }
        const bool last = i + 1 == sizes.size();
        // The size is read before the link is appended, hence + 4: at 100 bytes the next directory
        // starts at 104. A link of 0 ends the chain.
        appendLe(out, last ? 0 : quint32(out.size() + 4), 4);
    }
    return out;
}

QByteArray animatedWebP(const QSize &canvas, const QSize &frame, const QColor &colour)
{
    const QByteArray still = writtenPicture(canvas, colour, "webp");
    // The still's one chunk (header and payload) goes into the animation frame as it is.
    const QByteArray bitstream = still.mid(12);
    QByteArray header(4, '\0');
    header[0] = 0x02; // animation
    // WebP stores these sides less one: a canvas 400 wide is written as 399.
    appendLe(header, quint32(canvas.width() - 1), 3);
    appendLe(header, quint32(canvas.height() - 1), 3);
    QByteArray animation;
    appendLe(animation, 0xffffffff, 4); // background
    appendLe(animation, 0, 2);          // loop for ever
    QByteArray frameChunk;
    appendLe(frameChunk, 0, 6);
    appendLe(frameChunk, quint32(frame.width() - 1), 3);
    appendLe(frameChunk, quint32(frame.height() - 1), 3);
    appendLe(frameChunk, 100, 3);
    frameChunk.append(char(0));
    frameChunk.append(bitstream);
    QByteArray body("WEBP");
    appendRiffChunk(body, "VP8X", header);
    appendRiffChunk(body, "ANIM", animation);
    appendRiffChunk(body, "ANMF", frameChunk);
    QByteArray out("RIFF");
    // The RIFF size counts "WEBP" and the chunks, not the 8 bytes of its own header.
    appendLe(out, quint32(body.size()), 4);
    return out + body;
}

// Works on its own copy and returns it. Bytes that would fall past the end are skipped, so the
// length never changes. With two bytes, 0x0102 is written as 02 01, or as 01 02 when bigEndian.
QByteArray patched(QByteArray data, int offset, quint32 value, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        if (offset + i < data.size())
            data[offset + i] = char((value >> shift) & 0xff);
    }
    return data;
}

} // namespace uitest
