#include "messages/ReadIdMerge.h"

#include <QSet>
#include <QSettings>

#include "messages/StateFile.h"
#include "messages/StateFileSession.h"
#include "platform/FileOwnerSeam_p.h"

namespace {
void appendMissing(QList<int> &list, QSet<int> &known, const QList<int> &ids)
{
    for (int id : ids) {
        if (!known.contains(id)) {
            known.insert(id);
            list.append(id);
        }
    }
}
}

QList<int> ReadIdMerge::Write(const QString &path, const QString &key, const QList<int> &ids, quint64 generation)
{
    QList<int> merged = ListAtQueueTime(ids, generation);
    const bool written = MergeAndWrite(path, key, merged);
    m_listLast = merged;
    m_nGeneration = generation;
    m_bHasLast = true;
    // After the write and sync: Qt replaces the file, so an earlier owner would not last.
    if (written)
        FileOwnerSeam::GiveToConsoleUser(path);
    return merged;
}

// False when the file could not be used; ids is then left as it was.
bool ReadIdMerge::MergeAndWrite(const QString &path, const QString &key, QList<int> &ids)
{
    StateFileSession session(path, StateFileSession::PrepareFile, StateFileSession::AllProcesses);
    if (!session.isOpen())
        return false;
    QSettings &settings = session.settings();
    settings.beginGroup(StateFile::kGroupMsg);
    // Never shrink what is stored: a list from a failed or unfinished load is partial.
    QSet<int> known(ids.cbegin(), ids.cend());
    appendMissing(ids, known, StateFile::ReadIntList(settings, key));
    settings.setValue(key, StateFile::IntListValue(ids));
    settings.endGroup();
    settings.sync();
    return true;
}

// The manager appends to its list between loads and takes in each merge's ids when it
// hears of it; had it heard of the last one already, its list would be that merge with
// its later appends after it.
QList<int> ReadIdMerge::ListAtQueueTime(const QList<int> &ids, quint64 generation) const
{
    if (!m_bHasLast || generation != m_nGeneration || ids.isSharedWith(m_listLast))
        return ids;
    QList<int> list = m_listLast;
    QSet<int> known(list.cbegin(), list.cend());
    appendMissing(list, known, ids);
    return list;
}
