#include "plugin/CMessageManager.h"

#include <algorithm>

#include <QDateTime>
#include <QSettings>
#include <QTimer>

#include "config/PathConfig.h"
#include "messages/StateFile.h"
#include "messages/StateFileSession.h"
#include "platform/FileOwnerSeam_p.h"
#include "plugin/DiagnosticLog.h"

namespace {
// Set once the auto-popup was scheduled in this process; never cleared.
bool s_bAutoPopupScheduled = false;

constexpr int kAutoPopupDelayMs = 1500;
}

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
    const uint closed = ReadIniValue(PathConfig::GetVersionConfigPath(), StateFile::kGroupLastOpen,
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

void CMessageManager::UpdateLocalReadedMessageId()
{
    // Written at once, also while a load runs: the load works on its own copy and the
    // marks are applied again to whatever list it brings.
    CollectReadMarks();
    WriteReadIds();
}

void CMessageManager::WriteReadIds()
{
    m_bReadIdsDirty = false;
    const QString path = PathConfig::GetVersionConfigPath();
    const QString key = StateFile::MemberIdKey(GetCurrentMemberID());
    {
        StateFileSession session(path, StateFileSession::PrepareFile, StateFileSession::AllProcesses);
        if (!session.isOpen())
            return;
        QSettings &settings = session.settings();
        settings.beginGroup(StateFile::kGroupMsg);
        // Never shrink what is stored: a list from a failed or unfinished load is partial.
        AppendMissingReadIds(StateFile::ReadIntList(settings, key));
        settings.setValue(key, StateFile::IntListValue(m_listReadMsgIds));
        settings.endGroup();
        settings.sync();
    }
    // After the write and sync: Qt replaces the file, so an earlier owner would not last.
    FileOwnerSeam::GiveToConsoleUser(path);
}
