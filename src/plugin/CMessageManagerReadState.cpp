#include "plugin/CMessageManager.h"

#include <algorithm>

#include <QDateTime>
#include <QSettings>
#include <QTimer>

#include "config/PathConfig.h"
#include "messages/CStateStore.h"
#include "messages/LoadSnapshot.h"
#include "messages/StateFile.h"
#include "platform/FileOwnerSeam_p.h"

namespace {
// Set once the auto-popup was scheduled in this process; never cleared.
bool s_bAutoPopupScheduled = false;

constexpr int kAutoPopupDelayMs = 1500;
}

void CMessageManager::GetReceivedMsgId()
{
    const QString language = m_strLanguage;
    const QString memberKey = GetCurrentMemberID();
    const bool showDebugInfo = m_bShowDebugInfo;
    m_pStateStore->call(PathConfig::GetVersionConfigPath(), [&](StateFileAccess &file) {
        m_listGuestReceived.clear();
        m_listMemberReceived.clear();
        if (QSettings *settings = file.settings())
            StateFile::LoadReceivedLists(*settings, language, memberKey, showDebugInfo, m_listGuestReceived,
                                         m_listMemberReceived);
    });
}

void CMessageManager::CheckHasUnReadMessage()
{
    if (const std::optional<bool> allRead = UnreadAnswer())
        Q_EMIT signalIsHasUnreadMessage(*allRead);
}

bool CMessageManager::CheckDateIsNew() const
{
    // A close time still on its way to the file is the one the file is about to hold; the
    // store is not waited for while it writes it.
    uint closed = m_nQueuedCloseTime;
    if (m_nCloseTimesOnTheirWay == 0) {
        m_pStateStore->call(PathConfig::GetVersionConfigPath(), [&closed](StateFileAccess &file) {
            const QSettings *settings = file.settings();
            closed = settings ? settings->value(StateFile::kGroupLastOpen + QLatin1Char('/') + StateFile::kKeyDate, 0u)
                                    .toUInt()
                              : 0u;
        });
    }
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
    // The list decides first: the date check asks the state store.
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

// The time is taken now, at the close, whenever the store gets to it.
void CMessageManager::QueueCloseTime()
{
    const uint closed = static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    m_nQueuedCloseTime = closed;
    ++m_nCloseTimesOnTheirWay;
    m_pStateStore->post(PathConfig::GetVersionConfigPath(), [this, closed](StateFileAccess &file) -> CStateStore::HandBack {
        if (QSettings *settings = file.settings()) {
            settings->beginGroup(StateFile::kGroupLastOpen);
            settings->setValue(StateFile::kKeyDate, closed);
            settings->endGroup();
        }
        // Run by the manager on its own thread, never after it is gone.
        return [this] { --m_nCloseTimesOnTheirWay; };
    });
}

void CMessageManager::UpdateLocalReadedMessageId()
{
    // Queued at once, also while a load runs: the load works on its own copy and the
    // marks are applied again to whatever list it brings.
    CollectReadMarks();
    WriteReadIds();
}

// The merge and the owner change run on the store's thread; the list as merged comes back.
void CMessageManager::WriteReadIds()
{
    const ReadMarks::Write write = m_readMarks.takeWrite(GetCurrentMemberID());
    m_pStateStore->post(PathConfig::GetVersionConfigPath(), [this, write](StateFileAccess &file) -> CStateStore::HandBack {
        file.lockAcrossProcesses();
        QSettings *settings = file.settings();
        QList<int> merged = write.ids;
        if (settings) {
            merged = StateFile::MergeReadIds(*settings, write.key, write.ids, write.order);
            file.sync();
            // After the write reached the disk: Qt replaces the file, so an earlier owner would not last.
            FileOwnerSeam::GiveToConsoleUser(file.path());
        }
        return [this, write, merged] { m_readMarks.adoptMerged(write, merged); };
    });
}

// The marks the window set on records of the list, kept with the read state.
void CMessageManager::CollectReadMarks()
{
    for (const STMessageInfo &message : m_vecMessages) {
        if (message.is_read && !m_readMarks.isRead(message.id))
            m_readMarks.mark(message.id);
    }
}

void CMessageManager::AdoptReadIds(const LoadResult &result)
{
    CollectReadMarks();
    // A member's marks reach the file under the member's key before someone else's list
    // replaces theirs.
    if (m_readMarks.wantsWriteBeforeLoad(result.memberKey))
        WriteReadIds();
    m_readMarks.adoptLoaded(result.memberKey, result.readIds, result.readIdSet);
}

void CMessageManager::MarkMessageRead(int id)
{
    m_readMarks.mark(id);
    for (STMessageInfo &message : m_vecMessages) {
        if (message.id == id)
            message.is_read = true;
    }
}

bool CMessageManager::isMessageRead(int id) const
{
    return m_readMarks.isRead(id);
}

// A new list is read from the file, which may not hold this process's marks yet.
void CMessageManager::ApplyReadMarks()
{
    if (!m_readMarks.hasMarks())
        return;
    for (STMessageInfo &message : m_vecMessages) {
        if (m_readMarks.isMarked(message.id))
            message.is_read = true;
    }
}
