#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>

#include "messages/StateFile.h"

/**
 * The read state, held by the manager and nowhere else: the read ids in the order the
 * state file keeps them, the ids marked read in this process, whether marks still have to
 * be written, and the read-id merges on their way to the file. The list's records show
 * what it says, and the window's rows show their records.
 *
 *     marks.adoptLoaded(memberKey, result.readIds, result.readIdSet);  // a load's ids
 *     marks.mark(id);                                                  // chosen in the window
 *     const ReadMarks::Write write = marks.takeWrite(currentMember);   // at the close
 *     ... the store merges write.ids with the file ...
 *     marks.adoptMerged(write, merged);                                // handed back
 *
 * GUI thread only.
 */
class ReadMarks
{
public:
    /// One merge of the read ids with the state file.
    struct Write
    {
        QString key;
        QList<int> ids;
        StateFile::MergeOrder order = StateFile::MergeOrder::GivenFirst;
        quint64 generation = 0;
    };

    const QList<int> &ids() const { return m_listIds; }
    bool isRead(int id) const { return m_setIds.contains(id); }
    bool isMarked(int id) const { return m_setMarked.contains(id); }
    bool hasMarks() const { return !m_setMarked.isEmpty(); }
    bool isDirty() const { return m_bDirty; }

    /// A load's ids replace the list, for memberKey. A member's marks stay the member's:
    /// written under the member's key (wantsWriteBeforeLoad() tells) before a list of
    /// someone else replaces theirs, and then forgotten. A guest's marks go on to a
    /// member's list, whose load reads the guest's ids too. The marks of this process are
    /// read again on the new list.
    bool wantsWriteBeforeLoad(const QString &memberKey) const;
    void adoptLoaded(const QString &memberKey, QList<int> ids, QSet<int> idSet);
    /// Marks id read in this process; false when it was among the read ids already.
    bool mark(int id);
    /// The write of the list as it stands, under the key of the reader it was loaded for
    /// (currentMember before any load); no marks are left to write after it.
    Write takeWrite(const QString &currentMember);
    /// A merge as the store wrote it: the list becomes the merge, with whatever was
    /// appended since the write was taken after it, as an in-place merge would have left it.
    void adoptMerged(const Write &write, const QList<int> &merged);

private:
    bool appendMissing(int id);

    QList<int> m_listIds;
    QSet<int> m_setIds;
    QSet<int> m_setMarked;
    bool m_bDirty = false;
    // The member key the ids were loaded for, once a load has given them.
    std::optional<QString> m_optMemberKey;
    // Changes whenever a load replaces the list, so that a late merge is not applied to it.
    quint64 m_nGeneration = 0;
    // Merges taken and not yet handed back, and the key and generation of the last.
    int m_nMergesOnTheirWay = 0;
    QString m_strLastMergeKey;
    quint64 m_nLastMergeGeneration = 0;
};
