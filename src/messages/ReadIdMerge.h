#pragma once

#include <QList>
#include <QString>

/**
 * The read-id write of a close, on the state writer's thread: the manager's list first,
 * then the ids only the file had, written back whole and the file given to the console
 * user. It keeps the list as the manager holds it after each write, so that a write
 * queued before the manager heard of the last merge still writes the manager's order.
 * One thread at a time: the writer's, or its owner's once the writer has stopped.
 */
class ReadIdMerge
{
public:
    /// Writes ids under key, merged with the file; generation names the manager's list,
    /// which changes whenever a load replaces it. Returns the list the manager holds
    /// after the write, today's in-place merge.
    QList<int> Write(const QString &path, const QString &key, const QList<int> &ids, quint64 generation);

private:
    static bool MergeAndWrite(const QString &path, const QString &key, QList<int> &ids);
    QList<int> ListAtQueueTime(const QList<int> &ids, quint64 generation) const;

    QList<int> m_listLast;
    quint64 m_nGeneration = 0;
    bool m_bHasLast = false;
};
