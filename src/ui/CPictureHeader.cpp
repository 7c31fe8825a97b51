#include "ui/CPictureHeader.h"

#include <limits>

#include <QSet>

namespace {
using Format = CPictureHeader::Format;
using Info = CPictureHeader::Info;

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr int kPngSignatureBytes = 8;
constexpr int kPngIhdrBytes = 13;
constexpr int kGifScreenBytes = 7;
constexpr int kGifDescriptorBytes = 9;
constexpr quint8 kGifColourTableFlag = 0x80;
constexpr quint8 kGifExtension = 0x21;
constexpr quint8 kGifImage = 0x2C;
constexpr quint8 kGifTrailer = 0x3B;
constexpr int kBmpFileHeaderBytes = 14;
constexpr int kBmpCoreHeaderBytes = 12;
constexpr int kBmpInfoHeaderBytes = 40;
constexpr int kBmpLargestHeaderBytes = 124;
constexpr int kIconDirectoryBytes = 6;
constexpr int kIconEntryBytes = 16;
constexpr int kIconLargestSide = 256;
constexpr int kRiffHeaderBytes = 12;
constexpr int kRiffChunkHeaderBytes = 8;
constexpr int kVp8HeaderBytes = 10;
constexpr int kVp8lHeaderBytes = 5;
constexpr int kVp8xBytes = 10;
constexpr int kAnmfHeaderBytes = 16;
constexpr quint8 kVp8lSignature = 0x2f;
constexpr int kTiffEntryBytes = 12;
constexpr int kTiffMaxDirectories = 1024;
constexpr int kTgaHeaderBytes = 18;

/// Bounds-checked reads of the data: a read outside it gives 0, so callers check has() first.
class Bytes
{
public:
    explicit Bytes(const QByteArray &data)
        : m_data(data)
    {
    }
    qint64 size() const { return m_data.size(); }
    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= size() && length <= size() - offset;
    }
    bool matches(qint64 offset, const char *text, int length) const
    {
        return has(offset, length) && m_data.mid(int(offset), length) == QByteArray::fromRawData(text, length);
    }
    quint32 u8(qint64 offset) const { return has(offset, 1) ? quint8(m_data.at(int(offset))) : 0; }
    quint32 le16(qint64 offset) const { return u8(offset) | (u8(offset + 1) << 8); }
    quint32 be16(qint64 offset) const { return (u8(offset) << 8) | u8(offset + 1); }
    quint32 le24(qint64 offset) const { return le16(offset) | (u8(offset + 2) << 16); }
    quint32 le32(qint64 offset) const { return le16(offset) | (le16(offset + 2) << 16); }
    quint32 be32(qint64 offset) const { return (be16(offset) << 16) | be16(offset + 2); }

private:
    const QByteArray &m_data;
};

/// Sides beyond what a QSize holds are clamped: any of them is far beyond every limit.
QSize SizeOf(qint64 width, qint64 height)
{
    constexpr qint64 kLargest = std::numeric_limits<int>::max();
    return QSize(int(qBound<qint64>(0, width, kLargest)), int(qBound<qint64>(0, height, kLargest)));
}

/// Adds one image of the data; the first one added is the one a still decode reads.
void AddImage(Info &info, const QSize &size)
{
    if (info.frames++ == 0)
        info.first = size;
    info.largest = info.largest.expandedTo(size);
}

Info Readable(Info info)
{
    info.readable = !info.first.isEmpty() && !info.largest.isEmpty();
    return info;
}

Format Sniff(const Bytes &bytes)
{
    if (bytes.matches(0, kPngSignature, kPngSignatureBytes))
        return Format::Png;
    if (bytes.matches(0, "\xff\xd8\xff", 3))
        return Format::Jpeg;
    if (bytes.matches(0, "GIF87a", 6) || bytes.matches(0, "GIF89a", 6))
        return Format::Gif;
    if (bytes.matches(0, "BM", 2))
        return Format::Bmp;
    // An uncompressed TGA starts as a cursor does; an icon file lists at least one entry.
    if (bytes.matches(0, "\0\0\1\0", 4) && bytes.le16(4) > 0)
        return Format::Ico;
    if (bytes.matches(0, "\0\0\2\0", 4) && bytes.le16(4) > 0)
        return Format::Cur;
    if (bytes.matches(0, "RIFF", 4) && bytes.matches(8, "WEBP", 4))
        return Format::WebP;
    if (bytes.matches(0, "II*\0", 4) || bytes.matches(0, "MM\0*", 4))
        return Format::Tiff;
    return Format::Unknown;
}

// PNG: the IHDR chunk, which must come first.
QSize PngSize(const Bytes &bytes, qint64 start)
{
    if (!bytes.matches(start, kPngSignature, kPngSignatureBytes) || bytes.be32(start + 8) != kPngIhdrBytes
        || !bytes.matches(start + 12, "IHDR", 4) || !bytes.has(start + 16, kPngIhdrBytes))
        return QSize();
    return SizeOf(bytes.be32(start + 16), bytes.be32(start + 20));
}

Info ReadPng(const Bytes &bytes, Info info)
{
    AddImage(info, PngSize(bytes, 0));
    return Readable(info);
}

// JPEG: the first start-of-frame marker, which the decoder takes; a second one is an error to it.
bool IsStartOfFrame(quint32 marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

Info ReadJpeg(const Bytes &bytes, Info info)
{
    qint64 pos = 2;
    while (bytes.has(pos, 2)) {
        if (bytes.u8(pos) != 0xFF)
            return info;
        const quint32 marker = bytes.u8(pos + 1);
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // image ends or scan data starts before any frame
            return info;
        const qint64 length = bytes.be16(pos + 2);
        if (IsStartOfFrame(marker)) {
            // Qt reads only grey, RGB and CMYK: other component counts fail before allocating.
            const quint32 components = bytes.u8(pos + 9);
            if (length < 8 || !bytes.has(pos + 2, 8) || (components != 1 && components != 3 && components != 4))
                return info;
            AddImage(info, SizeOf(bytes.be16(pos + 7), bytes.be16(pos + 5)));
            return Readable(info);
        }
        if (length < 2)
            return info;
        pos += 2 + length;
    }
    return info;
}

// GIF: the logical screen and every image descriptor, walked as the decoder walks them.
qint64 SkipSubBlocks(const Bytes &bytes, qint64 pos)
{
    while (bytes.has(pos, 1)) {
        const quint32 length = bytes.u8(pos);
        pos += 1 + length;
        if (length == 0)
            return pos;
    }
    return -1;
}

qint64 ColourTableBytes(quint32 flags)
{
    return (flags & kGifColourTableFlag) ? 3 * (qint64(2) << (flags & 0x07)) : 0;
}

/// Reads one image descriptor at pos into info; gives the position after its data, or -1.
qint64 ReadGifFrame(const Bytes &bytes, qint64 pos, Info &info)
{
    if (!bytes.has(pos, kGifDescriptorBytes))
        return -1;
    const QSize frame = SizeOf(bytes.le16(pos + 4), bytes.le16(pos + 6));
    // The decoder paints each frame on the canvas; a screen side of 0 it takes from the first
    // frame's far edge, where the frame's place counts as much as its size.
    if (info.frames == 0) {
        const QSize farEdge = frame + QSize(int(bytes.le16(pos)), int(bytes.le16(pos + 2)));
        info.canvas = QSize(info.canvas.width() > 0 ? info.canvas.width() : farEdge.width(),
                            info.canvas.height() > 0 ? info.canvas.height() : farEdge.height());
    }
    AddImage(info, info.frames == 0 ? info.canvas.expandedTo(frame) : frame);
    info.largest = info.largest.expandedTo(info.canvas);
    const qint64 data = pos + kGifDescriptorBytes + ColourTableBytes(bytes.u8(pos + 8)) + 1; // LZW code size
    const qint64 end = bytes.has(data, 0) ? SkipSubBlocks(bytes, data) : -1;
    const qint64 dataBytes = (end < 0 ? bytes.size() : end) - qMin(data, bytes.size());
    info.largestFrameWork = qMax(info.largestFrameWork, qint64(frame.width()) * frame.height() + dataBytes);
    return end;
}

Info ReadGif(const Bytes &bytes, Info info)
{
    if (!bytes.has(6, kGifScreenBytes))
        return info;
    info.canvas = SizeOf(bytes.le16(6), bytes.le16(8));
    qint64 pos = 6 + kGifScreenBytes + ColourTableBytes(bytes.u8(10));
    // Until the trailer, the end of the data or a byte the decoder would stop at.
    while (pos >= 0 && bytes.has(pos, 1)) {
        const quint32 introducer = bytes.u8(pos);
        if (introducer == kGifImage)
            pos = ReadGifFrame(bytes, pos + 1, info);
        else if (introducer == kGifExtension)
            pos = bytes.has(pos, 2) ? SkipSubBlocks(bytes, pos + 2) : -1;
        else
            break;
    }
    if (info.frames == 0)
        return info;
    return Readable(info);
}

// BMP: the size of the DIB header after the file header, as an icon entry's is without it.
QSize DibSize(const Bytes &bytes, qint64 start, bool heightDoubled)
{
    const qint64 headerBytes = bytes.le32(start);
    if (headerBytes == kBmpCoreHeaderBytes && bytes.has(start, kBmpCoreHeaderBytes))
        return SizeOf(bytes.le16(start + 4), bytes.le16(start + 6) / (heightDoubled ? 2 : 1));
    if (headerBytes < kBmpInfoHeaderBytes || headerBytes > kBmpLargestHeaderBytes || !bytes.has(start, kBmpInfoHeaderBytes))
        return QSize();
    // Heights are signed (a negative one runs top down); widths must be positive.
    const qint64 width = qint32(bytes.le32(start + 4));
    const qint64 height = qAbs(qint64(qint32(bytes.le32(start + 8))));
    return width <= 0 ? QSize() : SizeOf(width, heightDoubled ? height / 2 : height);
}

Info ReadBmp(const Bytes &bytes, Info info)
{
    AddImage(info, DibSize(bytes, kBmpFileHeaderBytes, false));
    return Readable(info);
}

// ICO and CUR: every directory entry, at the size its own embedded PNG or DIB header gives.
QSize IconEntrySize(const Bytes &bytes, qint64 entry)
{
    const qint64 dataBytes = bytes.le32(entry + 8);
    const qint64 offset = bytes.le32(entry + 12);
    // An entry must lie within the data: the reader allocates what the entry claims.
    if (dataBytes == 0 || !bytes.has(offset, dataBytes))
        return QSize();
    const QSize listed(bytes.u8(entry) ? int(bytes.u8(entry)) : kIconLargestSide,
                       bytes.u8(entry + 1) ? int(bytes.u8(entry + 1)) : kIconLargestSide);
    const QSize embedded = bytes.matches(offset, kPngSignature, kPngSignatureBytes) ? PngSize(bytes, offset)
                                                                                    : DibSize(bytes, offset, true);
    return embedded.isEmpty() ? QSize() : listed.expandedTo(embedded);
}

Info ReadIcon(const Bytes &bytes, Info info)
{
    const int count = int(bytes.le16(4));
    if (!bytes.has(kIconDirectoryBytes, qint64(count) * kIconEntryBytes))
        return info;
    for (int i = 0; i < count; ++i) {
        const QSize size = IconEntrySize(bytes, kIconDirectoryBytes + qint64(i) * kIconEntryBytes);
        if (size.isEmpty())
            return Info{info.format};
        AddImage(info, size);
    }
    return Readable(info);
}

// WebP: the extended header's canvas and every bitstream, at the top level and in each animation frame.
QSize WebPBitstreamSize(const Bytes &bytes, const QByteArray &fourcc, qint64 payload, qint64 length)
{
    if (fourcc == "VP8 " && length >= kVp8HeaderBytes && bytes.matches(payload + 3, "\x9d\x01\x2a", 3)
        && (bytes.u8(payload) & 0x01) == 0)
        return SizeOf(bytes.le16(payload + 6) & 0x3fff, bytes.le16(payload + 8) & 0x3fff);
    if (fourcc == "VP8L" && length >= kVp8lHeaderBytes && bytes.u8(payload) == kVp8lSignature) {
        const quint32 bits = bytes.le32(payload + 1);
        return SizeOf((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
    return QSize();
}

/// Reads the chunks in [pos, end) into info; false when one is damaged.
bool ReadWebPChunks(const Bytes &bytes, const QByteArray &data, qint64 pos, qint64 end, Info &info)
{
    while (pos + kRiffChunkHeaderBytes <= end) {
        const QByteArray fourcc = data.mid(int(pos), 4);
        const qint64 length = bytes.le32(pos + 4);
        const qint64 payload = pos + kRiffChunkHeaderBytes;
        if (length > end - payload)
            return false;
        if (fourcc == "VP8X") {
            if (length < kVp8xBytes)
                return false;
            AddImage(info, SizeOf(qint64(bytes.le24(payload + 4)) + 1, qint64(bytes.le24(payload + 7)) + 1));
        } else if (fourcc == "ANMF") {
            if (length < kAnmfHeaderBytes)
                return false;
            info.largest = info.largest.expandedTo(SizeOf(qint64(bytes.le24(payload + 6)) + 1, qint64(bytes.le24(payload + 9)) + 1));
            if (!ReadWebPChunks(bytes, data, payload + kAnmfHeaderBytes, payload + length, info))
                return false;
        } else if (fourcc == "VP8 " || fourcc == "VP8L") {
            const QSize size = WebPBitstreamSize(bytes, fourcc, payload, length);
            if (size.isEmpty())
                return false;
            AddImage(info, size);
        }
        pos = payload + length + (length & 1);
    }
    return true;
}

Info ReadWebP(const Bytes &bytes, const QByteArray &data, Info info)
{
    const qint64 end = qMin(bytes.size(), qint64(bytes.le32(4)) + 8);
    // The decoder wants a bitstream or the extended header first.
    const QByteArray first = data.mid(kRiffHeaderBytes, 4);
    if (first != "VP8 " && first != "VP8L" && first != "VP8X")
        return info;
    if (!ReadWebPChunks(bytes, data, kRiffHeaderBytes, end, info))
        return Info{info.format};
    return Readable(info);
}

// TIFF: every image file directory of the chain, with its image and tile sizes.
class TiffReader
{
public:
    explicit TiffReader(const Bytes &bytes)
        : m_bytes(bytes)
        , m_bigEndian(bytes.u8(0) == 'M')
    {
    }

    Info Read(Info info) const
    {
        QSet<qint64> seen;
        for (qint64 pos = u32(4); pos != 0; pos = NextDirectory(pos)) {
            if (seen.contains(pos) || seen.size() >= kTiffMaxDirectories || !ReadDirectory(pos, info))
                return seen.isEmpty() ? info : Readable(info);
            seen.insert(pos);
        }
        return Readable(info);
    }

private:
    quint32 u16(qint64 offset) const { return m_bigEndian ? m_bytes.be16(offset) : m_bytes.le16(offset); }
    quint32 u32(qint64 offset) const { return m_bigEndian ? m_bytes.be32(offset) : m_bytes.le32(offset); }
    qint64 NextDirectory(qint64 pos) const { return u32(pos + 2 + qint64(u16(pos)) * kTiffEntryBytes); }

    /// The one whole number of an entry, of any type the decoder takes for a size; 0 when
    /// negative or of another type or count, which the decoder refuses too.
    qint64 Value(qint64 entry) const
    {
        if (u32(entry + 4) != 1)
            return 0;
        switch (u16(entry + 2)) {
        case 1: return m_bytes.u8(entry + 8);                                   // BYTE
        case 3: return u16(entry + 8);                                          // SHORT
        case 4: return u32(entry + 8);                                          // LONG
        case 6: return qMax<qint64>(0, qint8(m_bytes.u8(entry + 8)));            // SBYTE
        case 8: return qMax<qint64>(0, qint16(u16(entry + 8)));                 // SSHORT
        case 9: return qMax<qint64>(0, qint32(u32(entry + 8)));                 // SLONG
        default: return 0;
        }
    }

    bool ReadDirectory(qint64 pos, Info &info) const
    {
        const qint64 count = u16(pos);
        if (!m_bytes.has(pos, 2 + count * kTiffEntryBytes + 4))
            return false;
        qint64 width = 0, height = 0, rowsPerStrip = 0, tileWidth = 0, tileHeight = 0;
        // A tag listed twice counts at its largest: libtiff keeps the first, other readers the last.
        for (qint64 entry = pos + 2; entry < pos + 2 + count * kTiffEntryBytes; entry += kTiffEntryBytes) {
            switch (u16(entry)) {
            case 256: width = qMax(width, Value(entry)); break;
            case 257: height = qMax(height, Value(entry)); break;
            case 278: rowsPerStrip = qMax(rowsPerStrip, Value(entry)); break;
            case 322: tileWidth = qMax(tileWidth, Value(entry)); break;
            case 323: tileHeight = qMax(tileHeight, Value(entry)); break;
            default: break;
            }
        }
        if (width == 0 || height == 0)
            return false;
        AddImage(info, SizeOf(width, height));
        // A tiled image's buffer is a whole tile; a side it leaves out the decoder takes from
        // the image width and the rows per strip, which are then never cut to the image.
        if (tileWidth > 0 || tileHeight > 0)
            info.largest = info.largest.expandedTo(SizeOf(qMax(tileWidth, width), qMax(tileHeight, rowsPerStrip)));
        return true;
    }

    const Bytes &m_bytes;
    const bool m_bigEndian;
};

// TGA has no signature: a header of a kind the decoder reads, tried after every other format.
Info ReadTga(const Bytes &bytes)
{
    Info info;
    if (!bytes.has(0, kTgaHeaderBytes))
        return info;
    const quint32 colourMapType = bytes.u8(1);
    const quint32 imageType = bytes.u8(2);
    const quint32 depth = bytes.u8(16);
    const bool knownType = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10
        || imageType == 11;
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (colourMapType > 1 || !knownType || !knownDepth)
        return info;
    info.format = Format::Tga;
    AddImage(info, SizeOf(bytes.le16(12), bytes.le16(14)));
    return Readable(info);
}
} // namespace

CPictureHeader::Info CPictureHeader::Read(const QByteArray &data)
{
    const Bytes bytes(data);
    Info info;
    info.format = Sniff(bytes);
    switch (info.format) {
    case Format::Png: return ReadPng(bytes, info);
    case Format::Jpeg: return ReadJpeg(bytes, info);
    case Format::Gif: return ReadGif(bytes, info);
    case Format::Bmp: return ReadBmp(bytes, info);
    case Format::Ico:
    case Format::Cur: return ReadIcon(bytes, info);
    case Format::WebP: return ReadWebP(bytes, data, info);
    case Format::Tiff: return TiffReader(bytes).Read(info);
    case Format::Tga:
    case Format::Unknown: break;
    }
    return ReadTga(bytes);
}

QByteArray CPictureHeader::QtFormat(Format format)
{
    switch (format) {
    case Format::Png: return QByteArrayLiteral("png");
    case Format::Jpeg: return QByteArrayLiteral("jpeg");
    case Format::Gif: return QByteArrayLiteral("gif");
    case Format::Bmp: return QByteArrayLiteral("bmp");
    case Format::Ico: return QByteArrayLiteral("ico");
    case Format::Cur: return QByteArrayLiteral("cur");
    case Format::WebP: return QByteArrayLiteral("webp");
    case Format::Tiff: return QByteArrayLiteral("tiff");
    case Format::Tga: return QByteArrayLiteral("tga");
    case Format::Unknown: break;
    }
    return QByteArray();
}
