#include "plugin/CMessageManager.h"

#include <algorithm>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include "config/PathConfig.h"
#include "messages/LoadSnapshot.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager_p.h"
#include "plugin/DiagnosticLog.h"
#include "server/CMessageListWorker.h"
#include "update/CPluginUpdater.h"

namespace {
// Shared by every manager of the process and never reset.
int s_nLoadRetryCount = 0;

constexpr int kLoadRetryIntervalMs = 1000;
constexpr int kBindNotAsked = -255;
// After this many unanswered waits the host is taken to have no member signed in.
constexpr int kRetriesBeforeGuest = 10;
constexpr qint64 kDiskCacheBytes = 5242880;
constexpr unsigned long kWorkerJoinTimeoutMs = 10000;

const char kPropShowDebugInfo[] = "messageCenter_showDebugInfo";
const char kPropRecordGuestInfo[] = "record_guest_info";
const char kPropInstallTime[] = "install_time";
}

int &LoadWait::RetryCount()
{
    return s_nLoadRetryCount;
}

CMessageManager::CMessageManager()
{
    GetIsShowDebugInfo();
}

CMessageManager::~CMessageManager()
{
    delete m_pUpdater;
    m_pUpdater = nullptr;
    StopWorker();
    // Read marks saved while the aborted load ran must still reach the file.
    if (m_bReadIdsPending)
        WriteReadIds();
}

void CMessageManager::GetIsShowDebugInfo()
{
    const QCoreApplication *app = QCoreApplication::instance();
    const QVariant value = app ? app->property(kPropShowDebugInfo) : QVariant();
    m_bShowDebugInfo = value.isValid() && value.toBool();
}

QObject *CMessageManager::GetQObjectPtr()
{
    return this;
}

void CMessageManager::SetAppName(const QString &name)
{
    m_strAppName = name;
}

void CMessageManager::SetSendGAFunc(MessageCenterSendGAFunc func)
{
    m_funcSendGA.swap(func);
}

void CMessageManager::InitDir(const QString &dir)
{
    PathConfig::InitWorkPath(dir);
    Init();
}

void CMessageManager::Init()
{
    if (m_pNetworkManager)
        return;
    auto *cache = new QNetworkDiskCache(QCoreApplication::instance());
    cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1String("/mc/")
                             + QCoreApplication::applicationName());
    cache->setMaximumCacheSize(kDiskCacheBytes);
    m_pNetworkManager = new QNetworkAccessManager(this);
    m_pNetworkManager->setCache(cache);
    StateFile::RegisterIntListType();
    connect(this, &CMessageManager::signalUpdateStatusChanged, this, &CMessageManager::OnLoadCompleted,
            Qt::DirectConnection);
    ParseConfigUrl();
    StartPluginUpdate();
}

void CMessageManager::UpdateRegisterState(int state)
{
    m_nRegisterState = state == 1 ? 1 : 0;
    if (m_bShowDebugInfo)
        mcDebug() << "update reg status:" << state << m_nRegisterState;
}

void CMessageManager::UpdateLanguage(const QString &lang)
{
    m_strLanguage = lang;
    if (m_bShowDebugInfo)
        mcDebug() << "msg current lang:" << lang << m_strLanguage;
}

QString CMessageManager::GetInstallDateTime()
{
    const QVariant value = QCoreApplication::instance()->property(kPropInstallTime);
    if (m_bShowDebugInfo)
        mcDebug() << "install time is:" << value.isValid() << value.toString();
    if (!value.isValid())
        return QString();
    m_strInstallTime = value.toString();
    return m_strInstallTime;
}

void CMessageManager::LoadMessage()
{
    if (!m_pNetworkManager) {
        mcWarning() << "message center: LoadMessage() called before InitDir(); nothing is loaded";
        return;
    }
    const bool ready = m_nRegisterState != -1 && !m_strLanguage.isEmpty()
        && !QCoreApplication::instance()->property(kPropRecordGuestInfo).toString().isEmpty();
    if (!ready) {
        if (s_nLoadRetryCount == kRetriesBeforeGuest && m_nRegisterState == -1)
            UpdateRegisterState(0);
        ++s_nLoadRetryCount;
        QTimer::singleShot(kLoadRetryIntervalMs, Qt::PreciseTimer, this, [this] { LoadMessage(); });
        return;
    }
    if (m_nLoadState == LoadState::Loading)
        return;
    GetMemberInfo();
    m_nLoadState = LoadState::Loading;
    if (m_nBindMemberId == kBindNotAsked) {
        RequestMemberWithGuest();
        return;
    }
    ContinueLoad();
}

void CMessageManager::ContinueLoad()
{
    GetReceivedMsgId();
    GetInstallDateTime();
    UpdateMessage();
}

LoadSnapshot CMessageManager::TakeSnapshot() const
{
    LoadSnapshot snapshot;
    snapshot.msgUrl = m_strMsgUrl;
    snapshot.msgByIdUrl = m_strMsgByIdUrl;
    snapshot.language = m_strLanguage;
    snapshot.registerState = m_nRegisterState;
    snapshot.installTime = m_strInstallTime;
    snapshot.memberId = m_strMemberId;
    snapshot.guestUuid = m_strGuestUuid;
    snapshot.requestHeaders = m_mapRequestHeader;
    snapshot.showDebugInfo = m_bShowDebugInfo;
    snapshot.memberKey = GetCurrentMemberID();
    snapshot.stateFilePath = PathConfig::GetVersionConfigPath();
    snapshot.guestReceived = m_listGuestReceived;
    snapshot.memberReceived = m_listMemberReceived;
    snapshot.hasNewMessage = m_bHasNewMessage;
    return snapshot;
}

void CMessageManager::UpdateMessage()
{
    StopWorker();
    m_pListWorker = new CMessageListWorker(TakeSnapshot());
    // A result may still be queued after its worker was replaced or deleted.
    const QPointer<CMessageListWorker> worker = m_pListWorker;
    connect(m_pListWorker, &CMessageListWorker::resultReady, this, [this, worker] {
        if (worker && worker == m_pListWorker)
            ApplyLoadResult(worker->TakeResult());
    });
    m_pListWorker->start();
}

void CMessageManager::StopWorker()
{
    if (!m_pListWorker)
        return;
    m_pListWorker->abort();
    if (m_pListWorker->wait(kWorkerJoinTimeoutMs)) {
        delete m_pListWorker;
    } else {
        // The worker holds nothing of ours; let it finish and clean up on its own.
        qWarning("message center: a list request did not stop in time");
        connect(m_pListWorker, &QThread::finished, m_pListWorker, &QObject::deleteLater);
    }
    m_pListWorker = nullptr;
}

void CMessageManager::ApplyLoadResult(const LoadResult &result)
{
    if (result.loadState == LoadState::Loaded) {
        // Marks saved during the load were read from the old list; carry them over.
        const QList<int> carriedReadIds = m_bReadIdsPending ? m_listReadMsgIds : QList<int>();
        m_vecMessages = result.messages;
        m_listReadMsgIds = result.readIds;
        MergeReadIds(carriedReadIds);
        m_listGuestReceived = result.guestReceived;
        m_listMemberReceived = result.memberReceived;
        m_bHasNewMessage = result.hasNewMessage;
    }
    ++m_nListGeneration;
    m_nLoadState = result.loadState;
    if (m_bReadIdsPending)
        WriteReadIds();
    Q_EMIT signalUpdateStatusChanged();
}

void CMessageManager::MergeReadIds(const QList<int> &ids)
{
    AppendMissingReadIds(ids);
    if (ids.isEmpty())
        return;
    for (STMessageInfo &message : m_vecMessages) {
        if (ids.contains(message.id))
            message.is_read = true;
    }
}

void CMessageManager::AppendMissingReadIds(const QList<int> &ids)
{
    for (int id : ids) {
        if (!m_listReadMsgIds.contains(id))
            m_listReadMsgIds.append(id);
    }
}

bool CMessageManager::HasUnreadMessage() const
{
    return std::any_of(m_vecMessages.cbegin(), m_vecMessages.cend(),
                       [](const STMessageInfo &message) { return !message.is_read; });
}

void CMessageManager::OnLoadCompleted()
{
    if (m_nLoadState != LoadState::Loaded)
        return;
    CheckIsNeedAutoPopup();
    CheckHasUnReadMessage();
}

STMessageInfo *CMessageManager::messageAt(int index)
{
    if (index < 0 || size_t(index) >= m_vecMessages.size())
        return nullptr;
    return &m_vecMessages[size_t(index)];
}
