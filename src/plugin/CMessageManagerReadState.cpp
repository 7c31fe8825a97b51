#include "plugin/CMessageManager.h"

#include <algorithm>

#include <QDateTime>
#include <QSettings>
#include <QTimer>

#include "config/PathConfig.h"
#include "messages/CStateWriter.h"
#include "messages/ReadIdMerge.h"
#include "messages/StateFile.h"
#include "messages/StateFileSession.h"
#include "messages/StateWriteTickets.h"

namespace {
// Set once the auto-popup was scheduled in this process; never cleared.
bool s_bAutoPopupScheduled = false;

constexpr int kAutoPopupDelayMs = 1500;
}

// The close's writes never touch the received lists: one still queued changes nothing read here.
void CMessageManager::GetReceivedMsgId()
{
    StateFile::LoadReceivedLists(PathConfig::GetVersionConfigPath(), m_strLanguage, GetCurrentMemberID(),
                                 m_bShowDebugInfo, m_listGuestReceived, m_listMemberReceived);
}

void CMessageManager::CheckHasUnReadMessage()
{
    if (const std::optional<bool> allRead = UnreadAnswer())
        Q_EMIT signalIsHasUnreadMessage(*allRead);
}

bool CMessageManager::CheckDateIsNew() const
{
    // A close time still on its way to the file is the one the file is about to hold.
    const bool closePending = !m_pStateWriter->tickets()->isDone(m_nCloseTimeTicket);
    const uint closed = closePending ? m_nQueuedCloseTime
                                     : ReadIniValue(PathConfig::GetVersionConfigPath(), StateFile::kGroupLastOpen,
                                                    StateFile::kKeyDate, 0u)
                                           .toUInt();
    const QDateTime now = QDateTime::currentDateTime();
    return now.daysTo(QDateTime::fromSecsSinceEpoch(closed)) < 0;
}

void CMessageManager::CheckIsNeedAutoPopup()
{
    if (s_bAutoPopupScheduled)
        return;
    const bool wantsPopup = std::any_of(m_vecMessages.cbegin(), m_vecMessages.cend(), [](const STMessageInfo &m) {
        return !m.is_read && m.is_pop;
    });
    // The list decides first: the date check reads the state file on this thread.
    if (!wantsPopup || (!m_bHasNewMessage && !CheckDateIsNew()))
        return;
    s_bAutoPopupScheduled = true;
    QTimer::singleShot(kAutoPopupDelayMs, Qt::PreciseTimer, this, [this] {
        if (!m_bWindowOpened)
            Q_EMIT signalNeedAutoPopup();
    });
}

void CMessageManager::SaveCloseState()
{
    QueueCloseTime();
    UpdateLocalReadedMessageId();
}

// The time is taken now, at the close, whenever the writer gets to it.
void CMessageManager::QueueCloseTime()
{
    const QString path = PathConfig::GetVersionConfigPath();
    const uint closed = static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    m_nQueuedCloseTime = closed;
    m_nCloseTimeTicket = m_pStateWriter->enqueue([path, closed]() -> CStateWriter::FollowUp {
        StateFileSession session(path);
        if (!session.isOpen())
            return {};
        QSettings &settings = session.settings();
        settings.beginGroup(StateFile::kGroupLastOpen);
        settings.setValue(StateFile::kKeyDate, closed);
        settings.endGroup();
        return {};
    });
}

void CMessageManager::UpdateLocalReadedMessageId()
{
    // Queued at once, also while a load runs: the load works on its own copy and the
    // marks are applied again to whatever list it brings.
    CollectReadMarks();
    WriteReadIds();
}

void CMessageManager::WriteReadIds()
{
    m_bReadIdsDirty = false;
    const QString path = PathConfig::GetVersionConfigPath();
    // The ids of the last list, for the reader they were loaded for; a load for another
    // reader may be under way.
    const QString key = StateFile::MemberIdKey(m_optReadIdsMemberKey.value_or(GetCurrentMemberID()));
    const QList<int> ids = m_listReadMsgIds;
    const quint64 generation = m_nReadIdsGeneration;
    const std::shared_ptr<ReadIdMerge> merge = m_pReadIdMerge;
    m_pStateWriter->enqueue([this, merge, path, key, ids, generation]() -> CStateWriter::FollowUp {
        const QList<int> merged = merge->Write(path, key, ids, generation);
        if (merged.size() == ids.size())
            return {};
        // Run by the manager on its own thread, never after it is gone.
        return [this, generation, ids, merged] { AdoptMergedReadIds(generation, ids, merged); };
    });
}

// The list becomes the merge as written, with whatever was appended since the write was
// queued after it: the list an in-place merge at the close would have left.
void CMessageManager::AdoptMergedReadIds(quint64 generation, const QList<int> &queued, const QList<int> &merged)
{
    // A load replaced the list since; it read the file after this write.
    if (generation != m_nReadIdsGeneration)
        return;
    const bool unchanged = m_listReadMsgIds.isSharedWith(queued) && merged.size() >= queued.size()
        && std::equal(queued.cbegin(), queued.cend(), merged.cbegin());
    if (unchanged) {
        for (int i = queued.size(); i < merged.size(); ++i)
            m_setReadMsgIds.insert(merged.at(i));
        m_listReadMsgIds = merged;
        return;
    }
    const QList<int> current = m_listReadMsgIds;
    m_listReadMsgIds = merged;
    m_setReadMsgIds = QSet<int>(merged.cbegin(), merged.cend());
    AppendMissingReadIds(current);
}
