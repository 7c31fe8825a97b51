#pragma once

#include <optional>

#include <QByteArray>
#include <QVector>

/**
 * The central directory of a zip archive as it is stored, read apart from Qt's zip
 * reader: the raw entry names (which the reader tidies up before showing them) and
 * the sizes and offsets that locate each entry's data. Only what that reader can read
 * parses: one disk, no zip64, and every record whole and inside the archive.
 */
class CZipDirectory
{
public:
    struct Entry
    {
        QByteArray rawName;
        quint16 versionNeeded = 0;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 uncompressedSize = 0;
        quint32 localHeaderOffset = 0;
    };

    /// Where an entry's stored data begins, and the method its local header names.
    struct DataLocation
    {
        qint64 offset = 0;
        quint16 method = 0;
    };

    CZipDirectory() = default;

    /// The entries in directory order; nullopt when any part of the directory is malformed.
    static std::optional<QVector<Entry>> Parse(const QByteArray &archive);
    /// nullopt when the entry's local header or its data do not lie within the archive.
    static std::optional<DataLocation> LocateData(const QByteArray &archive, const Entry &entry);
};
