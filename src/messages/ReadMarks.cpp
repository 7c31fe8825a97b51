#include "messages/ReadMarks.h"

#include <algorithm>

bool ReadMarks::wantsWriteBeforeLoad(const QString &memberKey) const
{
    return m_bDirty && m_optMemberKey && !m_optMemberKey->isEmpty() && *m_optMemberKey != memberKey;
}

void ReadMarks::adoptLoaded(const QString &memberKey, QList<int> ids, QSet<int> idSet)
{
    if (m_optMemberKey && !m_optMemberKey->isEmpty() && *m_optMemberKey != memberKey)
        m_setMarked.clear();
    m_optMemberKey = memberKey;
    m_listIds = std::move(ids);
    m_setIds = std::move(idSet);
    ++m_nGeneration;
    // A new list is read from the file, which may not hold this process's marks yet.
    for (int id : qAsConst(m_setMarked))
        appendMissing(id);
}

bool ReadMarks::mark(int id)
{
    m_setMarked.insert(id);
    if (!appendMissing(id))
        return false;
    m_bDirty = true;
    return true;
}

ReadMarks::Write ReadMarks::takeWrite(const QString &currentMember)
{
    m_bDirty = false;
    Write write;
    write.key = StateFile::MemberIdKey(m_optMemberKey.value_or(currentMember));
    write.ids = m_listIds;
    write.generation = m_nGeneration;
    // A merge still on its way holds this list's start: the file has it first by then.
    const bool extendsLast =
        m_nMergesOnTheirWay > 0 && m_nLastMergeGeneration == m_nGeneration && m_strLastMergeKey == write.key;
    write.order = extendsLast ? StateFile::MergeOrder::StoredFirst : StateFile::MergeOrder::GivenFirst;
    ++m_nMergesOnTheirWay;
    m_strLastMergeKey = write.key;
    m_nLastMergeGeneration = m_nGeneration;
    return write;
}

void ReadMarks::adoptMerged(const Write &write, const QList<int> &merged)
{
    --m_nMergesOnTheirWay;
    // A load replaced the list since; it read the file after this write.
    if (write.generation != m_nGeneration || merged.size() == write.ids.size())
        return;
    const bool unchanged = m_listIds.isSharedWith(write.ids) && merged.size() >= write.ids.size()
        && std::equal(write.ids.cbegin(), write.ids.cend(), merged.cbegin());
    if (unchanged) {
        for (int i = write.ids.size(); i < merged.size(); ++i)
            m_setIds.insert(merged.at(i));
        m_listIds = merged;
        return;
    }
    const QList<int> current = m_listIds;
    m_listIds = merged;
    m_setIds = QSet<int>(merged.cbegin(), merged.cend());
    for (int id : current)
        appendMissing(id);
}

bool ReadMarks::appendMissing(int id)
{
    if (m_setIds.contains(id))
        return false;
    m_setIds.insert(id);
    m_listIds.append(id);
    return true;
}
