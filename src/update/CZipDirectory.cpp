#include "update/CZipDirectory.h"

#include <QtEndian>

namespace {
constexpr quint32 kLocalHeaderSignature = 0x04034b50;
constexpr quint32 kCentralHeaderSignature = 0x02014b50;
constexpr quint32 kEndRecordSignature = 0x06054b50;
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kEndRecordSize = 22;
// Qt's reader looks for the end record at most this far before the last possible place.
constexpr qint64 kMaxEndRecordSearch = 65535;
// Values that defer to zip64 records, which Qt's reader does not read.
constexpr quint16 kZip64Count = 0xffff;
constexpr quint32 kZip64Value = 0xffffffff;

quint16 U16(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 U32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Searches from the end backwards, as Qt's reader does, so both find the same record.
std::optional<qint64> FindEndRecord(const QByteArray &archive)
{
    for (qint64 back = 0; back <= kMaxEndRecordSearch; ++back) {
        const qint64 pos = archive.size() - kEndRecordSize - back;
        if (pos < 0)
            return std::nullopt;
        if (U32(archive, pos) == kEndRecordSignature) {
            // The comment must fill the archive's tail exactly, or the record is stray data.
            if (U16(archive, pos + 20) != back)
                return std::nullopt;
            return pos;
        }
    }
    return std::nullopt;
}

std::optional<CZipDirectory::Entry> ReadCentralHeader(const QByteArray &archive, qint64 &pos, qint64 end)
{
    if (pos + kCentralHeaderSize > end || U32(archive, pos) != kCentralHeaderSignature)
        return std::nullopt;
    CZipDirectory::Entry entry;
    entry.versionNeeded = U16(archive, pos + 6);
    entry.flags = U16(archive, pos + 8);
    entry.method = U16(archive, pos + 10);
    entry.crc = U32(archive, pos + 16);
    entry.compressedSize = U32(archive, pos + 20);
    entry.uncompressedSize = U32(archive, pos + 24);
    const qint64 nameLength = U16(archive, pos + 28);
    const qint64 extraLength = U16(archive, pos + 30);
    const qint64 commentLength = U16(archive, pos + 32);
    entry.localHeaderOffset = U32(archive, pos + 42);
    const qint64 next = pos + kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (next > end || entry.compressedSize == kZip64Value || entry.uncompressedSize == kZip64Value
        || entry.localHeaderOffset == kZip64Value)
        return std::nullopt;
    entry.rawName = archive.mid(pos + kCentralHeaderSize, nameLength);
    pos = next;
    return entry;
}
}

std::optional<QVector<CZipDirectory::Entry>> CZipDirectory::Parse(const QByteArray &archive)
{
    // Qt's reader lists nothing for an archive that does not begin with a local header.
    if (archive.size() < kLocalHeaderSize + kEndRecordSize || U32(archive, 0) != kLocalHeaderSignature)
        return std::nullopt;
    const std::optional<qint64> endRecord = FindEndRecord(archive);
    if (!endRecord)
        return std::nullopt;
    const qint64 at = *endRecord;
    const quint16 thisDisk = U16(archive, at + 4);
    const quint16 directoryDisk = U16(archive, at + 6);
    const quint16 countOnDisk = U16(archive, at + 8);
    const quint16 count = U16(archive, at + 10);
    const quint32 size = U32(archive, at + 12);
    const quint32 offset = U32(archive, at + 16);
    if (thisDisk != 0 || directoryDisk != 0 || countOnDisk != count || count == kZip64Count || size == kZip64Value
        || offset == kZip64Value || qint64(offset) + qint64(size) > at)
        return std::nullopt;

    const qint64 end = qint64(offset) + qint64(size);
    qint64 pos = offset;
    QVector<Entry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::optional<Entry> entry = ReadCentralHeader(archive, pos, end);
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    if (pos != end)
        return std::nullopt;
    return entries;
}

std::optional<CZipDirectory::DataLocation> CZipDirectory::LocateData(const QByteArray &archive, const Entry &entry)
{
    const qint64 header = entry.localHeaderOffset;
    if (header + kLocalHeaderSize > archive.size() || U32(archive, header) != kLocalHeaderSignature)
        return std::nullopt;
    // The data follows the local header's own name and extra field, whose lengths may
    // differ from the directory's; Qt's reader skips by these as well.
    const qint64 data = header + kLocalHeaderSize + U16(archive, header + 26) + U16(archive, header + 28);
    if (data + qint64(entry.compressedSize) > archive.size())
        return std::nullopt;
    return DataLocation{data, U16(archive, header + 8)};
}
