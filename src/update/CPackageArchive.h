#pragma once

#include <memory>

#include <QBuffer>
#include <QByteArray>
#include <QFileDevice>
#include <QObject>
#include <QString>
#include <QVector>

#include "update/CZipDirectory.h"

class QZipReader;

/**
 * An update package held in memory and listed with Qt's zip reader. The archive comes
 * from outside, and the reader believes its names and sizes: it strips leading dots
 * and slashes from names, grows its buffer for an entry that inflates beyond the size
 * it claims, and checks no CRC. So every entry that is used is first held against the
 * archive's own directory (CZipDirectory): its stored name, its sizes and its CRC-32.
 * An entry's data is inflated here, from where the directory puts it, a chunk at a time,
 * so that a large library is never held in memory.
 */
class CPackageArchive
{
    Q_GADGET

public:
    /// Why ReadFile() gave no data.
    enum class ReadError {
        None,
        NotAFile,
        /// The directory declares more than the cap.
        TooLarge,
        /// Encrypted, a later zip version or a method other than stored and deflated.
        Unsupported,
        /// The local header, the stored sizes or the inflated size disagree with the directory.
        NotAsDeclared,
        /// The reader finds other data under the entry's name than the directory describes.
        Unreadable,
        CrcMismatch,
        /// The device took less than it was given.
        WriteFailed
    };
    Q_ENUM(ReadError)

    struct FileData
    {
        ReadError error = ReadError::NotAFile;
        QByteArray data;

        bool ok() const { return error == ReadError::None; }
    };

    explicit CPackageArchive(const QByteArray &bytes);
    ~CPackageArchive();

    CPackageArchive(const CPackageArchive &) = delete;
    CPackageArchive &operator=(const CPackageArchive &) = delete;

    /// The reader opened the archive, and its entry list is the whole directory.
    bool IsValid() const;
    int Count() const;
    /// The entry's path as the reader gives it.
    QString EntryPath(int index) const;
    /// The first entry, in archive order, whose path names a loadable library; -1 when none.
    int FirstLibraryEntry() const;
    /// The first entry with exactly this path; -1 when none.
    int FindEntry(const QString &path) const;
    /// Neither a folder nor a symbolic link.
    bool IsFile(int index) const;
    /// The stored name is the reader's path unchanged, a safe relative path, and no other entry's.
    bool HasSafePath(int index) const;
    QFileDevice::Permissions Permissions(int index) const;
    /// The entry's data when it is a file of at most maxBytes whose length and CRC-32 match the directory.
    FileData ReadFile(int index, qint64 maxBytes) const;
    /// As ReadFile(), but writes the data to sink as it is inflated; after an error, what was
    /// written is the caller's to discard.
    ReadError ExtractFile(int index, qint64 maxBytes, QIODevice &sink) const;

    /// Plain steps below a folder: no root, no "." or ".." step, no empty step, no backslash or control character.
    static bool IsSafeRelativePath(const QString &path);

private:
    bool IsIndex(int index) const;
    bool IsReadersEntry(int index) const;

    QByteArray m_baBytes;
    QBuffer m_buffer;
    std::unique_ptr<QZipReader> m_pReader;
    QVector<CZipDirectory::Entry> m_vecEntries;
    bool m_bValid = false;
};
