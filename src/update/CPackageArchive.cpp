/*
 * Reads the same bytes in two ways: Qt's reader supplies paths, types, permissions and data, while
 * CZipDirectory supplies the stored records these are compared with. Both lists share one index,
 * which the constructor makes possible by accepting only equal counts; an archive it does not
 * accept behaves as an empty one. ReadFile() checks type, declared size and stored form before the
 * reader unpacks anything, and length and CRC afterwards. It does not consult HasSafePath(), which
 * is a separate question for callers that use the path.
 */
#include "update/CPackageArchive.h"

#include <array>
#include <optional>
#include <utility>

#include <QLibrary>
#include <QStringList>
#include <private/qzipreader_p.h>

#include <zlib.h>

namespace {
constexpr quint16 kMethodStored = 0;
constexpr quint16 kMethodDeflated = 8;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagUtf8Name = 0x0800;
// Qt's reader returns no data for entries that need a later zip version than this.
constexpr quint16 kReaderZipVersion = 20;
constexpr int kInflateChunkBytes = 64 * 1024;

QString DecodedName(const CZipDirectory::Entry &entry)
{
    return (entry.flags & kFlagUtf8Name) ? QString::fromUtf8(entry.rawName) : QString::fromLocal8Bit(entry.rawName);
}

quint32 Crc32(const QByteArray &data)
{
    // Called with a null buffer, crc32() returns the start value; crc32_z() takes a size_t length.
    const uLong initial = crc32(0L, Z_NULL, 0);
    return quint32(crc32_z(initial, reinterpret_cast<const Bytef *>(data.constData()), size_t(data.size())));
}

// Inflates into a small scratch buffer only to count, so that a stream which yields
// more than it declares is refused before the reader allocates for it.
bool InflatesToExactly(const char *compressed, quint32 compressedSize, quint32 declaredSize)
{
    // Zeroed members make zlib use its default allocators.
    z_stream stream{};
    // Negative window bits select raw deflate, the form inside a zip; otherwise zlib would expect
    // its own header and fail.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed));
    stream.avail_in = compressedSize;
    std::array<Bytef, kInflateChunkBytes> scratch;
    int result = Z_OK;
    // Equality must allow another pass: a stream of exactly 65536 bytes can fill the buffer before
    // its end mark is read. A stream that declares 100000 but yields more stops at 131072.
    // Truncated input ends the loop with an error code.
    while (result == Z_OK && stream.total_out <= declaredSize) {
        stream.next_out = scratch.data();
        stream.avail_out = uInt(scratch.size());
        result = inflate(&stream, Z_NO_FLUSH);
    }
    const bool exact = result == Z_STREAM_END && stream.total_out == declaredSize;
    inflateEnd(&stream);
    return exact;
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
    if (!IsFile(index))
        return file;
    const CZipDirectory::Entry &entry = m_vecEntries.at(index);
    // Widened to 64 bits for the comparison; a size equal to the cap passes. Checking the cap
    // first also bounds the trial inflation in CheckStored().
    file.error = qint64(entry.uncompressedSize) > maxBytes ? ReadError::TooLarge : CheckStored(entry);
    if (!file.ok())
        return file;
    // An empty file can succeed with empty data, so callers must ask ok() and not test the data.
    QByteArray data = m_pReader->fileData(EntryPath(index));
    if (data.size() != qint64(entry.uncompressedSize))
        file.error = ReadError::Unreadable;
    else if (Crc32(data) != entry.crc)
        file.error = ReadError::CrcMismatch;
    else
        file.data = std::move(data);
    return file;
}

CPackageArchive::ReadError CPackageArchive::CheckStored(const CZipDirectory::Entry &entry) const
{
    if ((entry.flags & kFlagEncrypted) || entry.versionNeeded > kReaderZipVersion
        || (entry.method != kMethodStored && entry.method != kMethodDeflated))
        return ReadError::Unsupported;
    const std::optional<CZipDirectory::DataLocation> data = CZipDirectory::LocateData(m_baBytes, entry);
    // The reader decodes by the local header's method; both records must agree.
    if (!data || data->method != entry.method)
        return ReadError::NotAsDeclared;
    // A stored entry is not compressed, so 500 stored bytes declared as 700 are refused without
    // any inflation.
    const bool asDeclared = entry.method == kMethodStored
        ? entry.compressedSize == entry.uncompressedSize
        : InflatesToExactly(m_baBytes.constData() + data->offset, entry.compressedSize, entry.uncompressedSize);
    return asDeclared ? ReadError::None : ReadError::NotAsDeclared;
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
