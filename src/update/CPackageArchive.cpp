#include "update/CPackageArchive.h"

#include <optional>
#include <utility>
#include <vector>

#include <QLibrary>
#include <QStringList>
#include <private/qzipreader_p.h>

#include <zlib.h>

namespace {
constexpr quint16 kMethodStored = 0;
constexpr quint16 kMethodDeflated = 8;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagUtf8Name = 0x0800;
// Qt's reader reads no entry that needs a later zip version than this; neither does this archive.
constexpr quint16 kReaderZipVersion = 20;
constexpr int kInflateChunkBytes = 64 * 1024;

QString DecodedName(const CZipDirectory::Entry &entry)
{
    return (entry.flags & kFlagUtf8Name) ? QString::fromUtf8(entry.rawName) : QString::fromLocal8Bit(entry.rawName);
}

using ReadError = CPackageArchive::ReadError;

// Hands an entry's data on to a device, never more than the directory declares, and
// keeps its CRC-32 on the way.
class EntrySink
{
public:
    EntrySink(QIODevice &device, quint32 declaredSize)
        : m_device(device)
        , m_nDeclared(declaredSize)
    {
    }

    ReadError Put(const char *data, qint64 size)
    {
        if (m_nWritten + size > m_nDeclared)
            return ReadError::NotAsDeclared;
        if (m_device.write(data, size) != size)
            return ReadError::WriteFailed;
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef *>(data), size_t(size));
        m_nWritten += size;
        return ReadError::None;
    }

    ReadError Finish(quint32 declaredCrc) const
    {
        if (m_nWritten != m_nDeclared)
            return ReadError::NotAsDeclared;
        return quint32(m_crc) == declaredCrc ? ReadError::None : ReadError::CrcMismatch;
    }

private:
    QIODevice &m_device;
    const qint64 m_nDeclared;
    qint64 m_nWritten = 0;
    uLong m_crc = crc32(0L, Z_NULL, 0);
};

ReadError CopyStored(const char *stored, qint64 size, EntrySink &sink)
{
    ReadError error = ReadError::None;
    for (qint64 done = 0; done < size && error == ReadError::None; done += kInflateChunkBytes)
        error = sink.Put(stored + done, qMin<qint64>(kInflateChunkBytes, size - done));
    return error;
}

// A stream that yields more than the directory declares is cut off at that size.
ReadError Inflate(const char *compressed, quint32 compressedSize, EntrySink &sink)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return ReadError::Unreadable;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed));
    stream.avail_in = compressedSize;
    std::vector<Bytef> chunk(kInflateChunkBytes);
    int result = Z_OK;
    ReadError error = ReadError::None;
    while (result == Z_OK && error == ReadError::None) {
        stream.next_out = chunk.data();
        stream.avail_out = uInt(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_OK || result == Z_STREAM_END)
            error = sink.Put(reinterpret_cast<const char *>(chunk.data()), qint64(chunk.size() - stream.avail_out));
    }
    inflateEnd(&stream);
    if (error != ReadError::None)
        return error;
    return result == Z_STREAM_END ? ReadError::None : ReadError::NotAsDeclared;
}
}

CPackageArchive::CPackageArchive(const QByteArray &bytes)
    : m_baBytes(bytes)
{
    // The buffer refers to the member, not the argument, and the reader to the buffer. Their
    // declaration order in the class destroys the reader first.
    m_buffer.setBuffer(&m_baBytes);
    if (!m_buffer.open(QIODevice::ReadOnly))
        return;
    m_pReader = std::make_unique<QZipReader>(&m_buffer);
    std::optional<QVector<CZipDirectory::Entry>> entries = CZipDirectory::Parse(m_baBytes);
    // With unequal counts, an index could mean different entries in the two lists.
    if (!entries || m_pReader->status() != QZipReader::NoError || m_pReader->count() != entries->size())
        return;
    m_vecEntries = std::move(*entries);
    m_bValid = true;
}

// Defined here because unique_ptr needs the complete QZipReader, which the header only declares.
CPackageArchive::~CPackageArchive() = default;

bool CPackageArchive::IsValid() const
{
    return m_bValid;
}

int CPackageArchive::Count() const
{
    // Zero for an invalid archive makes IsIndex() fail, which also keeps a null m_pReader from
    // being used.
    return m_bValid ? m_vecEntries.size() : 0;
}

bool CPackageArchive::IsIndex(int index) const
{
    return index >= 0 && index < Count();
}

QString CPackageArchive::EntryPath(int index) const
{
    return IsIndex(index) ? m_pReader->entryInfoAt(index).filePath : QString();
}

int CPackageArchive::FirstLibraryEntry() const
{
    for (int i = 0; i < Count(); ++i) {
        // isLibrary() judges the name alone, not the entry's type or content.
        if (QLibrary::isLibrary(EntryPath(i)))
            return i;
    }
    return -1;
}

int CPackageArchive::FindEntry(const QString &path) const
{
    for (int i = 0; i < Count(); ++i) {
        if (EntryPath(i) == path)
            return i;
    }
    return -1;
}

bool CPackageArchive::IsFile(int index) const
{
    if (!IsIndex(index))
        return false;
    const QZipReader::FileInfo info = m_pReader->entryInfoAt(index);
    return info.isFile && !info.isDir && !info.isSymLink;
}

bool CPackageArchive::HasSafePath(int index) const
{
    if (!IsIndex(index))
        return false;
    const CZipDirectory::Entry &entry = m_vecEntries.at(index);
    // For a stored "../a.so" the reader gives "a.so"; the names differ, so the entry is refused.
    const QString path = EntryPath(index);
    // The reader finds data by the stored name read in the local encoding; anything it
    // had to tidy up would be judged under one name and extracted under another.
    if (DecodedName(entry) != path || QString::fromLocal8Bit(entry.rawName) != path || !IsSafeRelativePath(path))
        return false;
    // The reader looks data up by name, so with a repeated name it could return the other entry's
    // data.
    for (int i = 0; i < m_vecEntries.size(); ++i) {
        if (i != index && m_vecEntries.at(i).rawName == entry.rawName)
            return false;
    }
    return true;
}

QFileDevice::Permissions CPackageArchive::Permissions(int index) const
{
    return IsIndex(index) ? m_pReader->entryInfoAt(index).permissions : QFileDevice::Permissions();
}

CPackageArchive::FileData CPackageArchive::ReadFile(int index, qint64 maxBytes) const
{
    FileData file;
    QByteArray bytes;
    if (IsFile(index))
        bytes.reserve(int(qMin<qint64>(m_vecEntries.at(index).uncompressedSize, maxBytes)));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return file;
    file.error = ExtractFile(index, maxBytes, buffer);
    if (file.ok())
        file.data = std::move(bytes);
    return file;
}

CPackageArchive::ReadError CPackageArchive::ExtractFile(int index, qint64 maxBytes, QIODevice &sink) const
{
    if (!IsFile(index))
        return ReadError::NotAFile;
    const CZipDirectory::Entry &entry = m_vecEntries.at(index);
    if (qint64(entry.uncompressedSize) > maxBytes)
        return ReadError::TooLarge;
    if ((entry.flags & kFlagEncrypted) || entry.versionNeeded > kReaderZipVersion
        || (entry.method != kMethodStored && entry.method != kMethodDeflated))
        return ReadError::Unsupported;
    const std::optional<CZipDirectory::DataLocation> data = CZipDirectory::LocateData(m_baBytes, entry);
    // The local header names the method the data is stored with; both records must agree.
    if (!data || data->method != entry.method
        || (entry.method == kMethodStored && entry.compressedSize != entry.uncompressedSize))
        return ReadError::NotAsDeclared;
    if (!IsReadersEntry(index))
        return ReadError::Unreadable;
    EntrySink out(sink, entry.uncompressedSize);
    const char *stored = m_baBytes.constData() + data->offset;
    const ReadError error = entry.method == kMethodStored ? CopyStored(stored, entry.compressedSize, out)
                                                          : Inflate(stored, entry.compressedSize, out);
    return error == ReadError::None ? out.Finish(entry.crc) : error;
}

// Whoever asks the reader for the entry's path gets this entry's data: the reader finds
// data by the stored name read in the local encoding, the first such entry in the directory.
bool CPackageArchive::IsReadersEntry(int index) const
{
    const QString path = EntryPath(index);
    for (int i = 0; i < m_vecEntries.size(); ++i) {
        if (QString::fromLocal8Bit(m_vecEntries.at(i).rawName) == path)
            return i == index;
    }
    return false;
}

bool CPackageArchive::IsSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            return false;
    }
    // split() keeps empty parts, so "a//b" and "a/" both fail below, while a name such as "..a"
    // passes.
    const QStringList steps = path.split(QLatin1Char('/'));
    for (const QString &step : steps) {
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
            return false;
    }
    return true;
}
