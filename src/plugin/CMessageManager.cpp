#include "plugin/CMessageManager.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include "analytics/UsageEventRow.h"
#include "config/BuildConfig.h"
#include "config/DiagnosticLog.h"
#include "config/PathConfig.h"
#include "config/UrlConfig.h"
#include "messages/CMessageListWorker.h"
#include "messages/CStateStore.h"
#include "messages/LoadSnapshot.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager_p.h"
#include "server/MemberIdentity.h"
#include "server/SocketHttpRequest.h"
#include "ui/CAdvPushDialog.h"
#include "ui/MessageWindow.h"
#include "update/CPluginUpdater.h"
#include "update/CUpdateVersion.h"

namespace {
// Shared by every manager of the process and never reset.
int s_nLoadRetryCount = 0;

constexpr int kLoadRetryIntervalMs = 1000;
constexpr int kBindNotAsked = -255;
// After this many unanswered waits the host is taken to have no member signed in.
constexpr int kRetriesBeforeGuest = 10;
constexpr qint64 kDiskCacheBytes = 5242880;
constexpr unsigned long kWorkerJoinTimeoutMs = 10000;
// A merge waits 2 s at most for another host's lock; a store still busy after this is stuck.
constexpr unsigned long kWriterJoinTimeoutMs = 5000;
// Records of a replaced list freed per turn of the event loop: well under a millisecond.
constexpr size_t kRetireSliceRecords = 1000;

const char kPropShowDebugInfo[] = "messageCenter_showDebugInfo";
const char kPropRecordGuestInfo[] = "record_guest_info";
const char kPropInstallTime[] = "install_time";
const char kSystemQuery[] = "&system=2";
constexpr char kEventOpen[] = "mc_open";
constexpr char kEventClose[] = "mc_close";
constexpr char kEventModule[] = "mc_popup";
}

int &LoadWait::RetryCount()
{
    return s_nLoadRetryCount;
}

CMessageManager::CMessageManager()
    : m_pStateStore(std::make_shared<CStateStore>())
{
    GetIsShowDebugInfo();
    connect(m_pStateStore.get(), &CStateStore::handBacksReady, this, [this] { m_pStateStore->runHandBacks(); });
    // A host may quit without deleting the instance; the plug-in loader deletes it only
    // at the process's exit, too late to wait for anything.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CMessageManager::StopWork);
}

CMessageManager::~CMessageManager()
{
    StopWork();
}

void CMessageManager::StopWork()
{
    m_bStopped = true;
    delete m_pUpdater;
    m_pUpdater = nullptr;
    StopWorker();
    // The binding check: its handler starts nothing now.
    const QList<SocketHttpRequest *> requests = findChildren<SocketHttpRequest *>(QString(), Qt::FindDirectChildrenOnly);
    for (SocketHttpRequest *request : requests)
        request->abort();
    if (m_pNetworkManager) {
        // Pictures and icons.
        const QList<QNetworkReply *> replies = m_pNetworkManager->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies)
            reply->abort();
    }
    // Marks of a window that never closed must still reach the file.
    CollectReadMarks();
    if (m_readMarks.isDirty())
        WriteReadIds();
    // Every write queued, this last one included, is on disk before the host goes on,
    // unless the disk keeps the store longer than the host should wait.
    if (m_bStateStoreLeft)
        return;
    if (!m_pStateStore->stop(kWriterJoinTimeoutMs)) {
        mcWarning() << "message center: the state file's writer did not finish in time; quitting without it";
        // Its thread still runs the jobs, which hold what they use: the store is left to
        // it, and to the end of the process.
        m_bStateStoreLeft = true;
        disconnect(m_pStateStore.get(), nullptr, this, nullptr);
        CStateStore::LeaveToFinish(m_pStateStore);
        return;
    }
    m_pStateStore->runHandBacks();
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
    // Ready, but InitDir was never called: there is no network access manager to ask
    // with. A host that is not ready yet is waited for above, InitDir or not.
    if (!m_pNetworkManager) {
        mcWarning() << "message center: LoadMessage() called before InitDir(); nothing is loaded";
        return;
    }
    GetMemberInfo();
    m_nLoadState = LoadState::Loading;
    if (m_nBindMemberId == kBindNotAsked) {
        RequestMemberWithGuest();
        return;
    }
    ContinueLoad();
}

// The received lists are read by the worker, first thing: the file holds every receipt
// ever made, too much to parse on the GUI thread. Their line is written here, before the
// install time's, in the order of the load's steps.
void CMessageManager::ContinueLoad()
{
    const QString memberKey = GetCurrentMemberID();
    if (m_bShowDebugInfo && !memberKey.isEmpty())
        mcDebug() << "receiveMsg for member:" << StateFile::MemberReceivedGroup(memberKey);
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
    snapshot.loadReceived = true;
    snapshot.hasNewMessage = m_bHasNewMessage;
    snapshot.stateStore = m_pStateStore;
    return snapshot;
}

void CMessageManager::UpdateMessage()
{
    StopWorker();
    if (m_bStopped)
        return;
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
    if (m_pListWorker->join(kWorkerJoinTimeoutMs)) {
        delete m_pListWorker;
    } else {
        // The worker holds nothing of ours; let it finish and clean up on its own.
        qWarning("message center: a list request did not stop in time");
        connect(m_pListWorker, &QThread::finished, m_pListWorker, &QObject::deleteLater);
    }
    m_pListWorker = nullptr;
}

void CMessageManager::ApplyLoadResult(LoadResult result)
{
    if (result.loadState == LoadState::Loaded) {
        AdoptReadIds(result);
        RetireList(std::move(m_vecMessages));
        m_vecMessages = std::move(result.messages);
        ApplyReadMarks();
        m_bHasNewMessage = result.hasNewMessage;
        m_bListComplete = result.listComplete;
    }
    if (result.receivedLoaded) {
        m_listGuestReceived = std::move(result.guestReceived);
        m_listMemberReceived = std::move(result.memberReceived);
    }
    ++m_nListGeneration;
    m_nLoadState = result.loadState;
    // Decided on the finished load, before any host slot can start the next one.
    OnLoadCompleted();
    const QPointer<CMessageManager> self(this);
    Q_EMIT signalUpdateStatusChanged();
    if (self)
        EmitPendingUnread();
}

// A long list costs milliseconds to free; it goes in slices, between other events.
void CMessageManager::RetireList(std::vector<STMessageInfo> list)
{
    if (list.empty())
        return;
    const bool idle = m_vecRetired.empty();
    m_vecRetired.push_back(std::move(list));
    if (idle)
        QTimer::singleShot(0, this, &CMessageManager::DestroyRetiredSlice);
}

void CMessageManager::DestroyRetiredSlice()
{
    std::vector<STMessageInfo> &list = m_vecRetired.back();
    list.resize(list.size() > kRetireSliceRecords ? list.size() - kRetireSliceRecords : 0);
    if (list.empty())
        m_vecRetired.pop_back();
    if (!m_vecRetired.empty())
        QTimer::singleShot(0, this, &CMessageManager::DestroyRetiredSlice);
}

void CMessageManager::EmitPendingUnread()
{
    if (!m_optPendingAllRead)
        return;
    const bool allRead = *m_optPendingAllRead;
    m_optPendingAllRead.reset();
    Q_EMIT signalIsHasUnreadMessage(allRead);
}

// False when a message is unread; true when none is, but only for a complete list.
std::optional<bool> CMessageManager::UnreadAnswer() const
{
    const bool anyUnread = std::any_of(m_vecMessages.cbegin(), m_vecMessages.cend(),
                                       [](const STMessageInfo &message) { return !message.is_read; });
    if (anyUnread)
        return false;
    if (!m_bListComplete)
        return std::nullopt;
    return true;
}

void CMessageManager::OnLoadCompleted()
{
    if (m_nLoadState != LoadState::Loaded)
        return;
    CheckIsNeedAutoPopup();
    m_optPendingAllRead = UnreadAnswer();
    // A host slot of the status signal may start the next load or open the window in a
    // nested event loop; either way the host gets this load's answer after the status.
    if (m_optPendingAllRead)
        QMetaObject::invokeMethod(this, &CMessageManager::EmitPendingUnread, Qt::QueuedConnection);
}

const STMessageInfo *CMessageManager::messageAt(quint64 generation, int index) const
{
    if (!isCurrentList(generation) || index < 0 || size_t(index) >= m_vecMessages.size())
        return nullptr;
    return &m_vecMessages[size_t(index)];
}

void CMessageManagerTestAccess::waitForStateWrites(CMessageManager &m)
{
    // A hand-back may queue the next write.
    m.m_pStateStore->waitForQueued();
}

void CMessageManagerTestAccess::queueStateJob(CMessageManager &m, const std::function<void()> &job)
{
    m.m_pStateStore->post(PathConfig::GetVersionConfigPath(), [job](StateFileAccess &) -> CStateStore::HandBack {
        job();
        return {};
    });
}

QMetaObject::Connection CMessageManager::connectListChanged(QObject *context, const std::function<void()> &onChange)
{
    return connect(this, &CMessageManager::signalUpdateStatusChanged, context, onChange);
}

void CMessageManager::ParseConfigUrl()
{
    UrlConfig current;
    current.msgUrl = m_strMsgUrl;
    current.msgByIdUrl = m_strMsgByIdUrl;
    current.checkBindMemberUrl = m_strCheckBindMemberUrl;
    const UrlConfig config = UrlConfig::Read(current);
    if (config.readable) {
        m_strMsgUrl = config.msgUrl;
        m_strMsgByIdUrl = config.msgByIdUrl;
        m_strCheckBindMemberUrl = config.checkBindMemberUrl;
        m_strUpdateUrl = config.updateUrl;
        m_listRtlLanguages = config.rtlLanguages;
    }
    for (auto it = config.requestHeaders.cbegin(); it != config.requestHeaders.cend(); ++it)
        m_mapRequestHeader.insert(it.key(), it.value());
}

void CMessageManager::GetMemberInfo()
{
    const MemberIdentity::HostMember member = MemberIdentity::ReadHostMember(m_nRegisterState == 1);
    m_strGuestUuid = member.guestUuid;
    m_strMemberId = member.memberId;
    m_strMemberToken = member.memberToken;
}

QString CMessageManager::GetCurrentMemberID() const
{
    if (!m_strMemberId.isEmpty())
        return m_strMemberId;
    if (m_nBindMemberId >= 0)
        return QString::number(m_nBindMemberId);
    return QString();
}

void CMessageManager::RequestMemberWithGuest()
{
    SocketHttpRequest *reply = MemberIdentity::NewBindCheck(m_strCheckBindMemberUrl, m_strGuestUuid, m_mapRequestHeader, this);
    connect(reply, &SocketHttpRequest::finished, this, [this, reply] { OnBindReplyFinished(reply); });
    reply->start();
}

void CMessageManager::OnBindReplyFinished(SocketHttpRequest *reply)
{
    if (m_bShowDebugInfo)
        mcDebug() << Q_FUNC_INFO << __LINE__ << reply->error() << reply->errorString() << QDateTime::currentDateTime();
    m_nBindMemberId = MemberIdentity::BoundMemberOf(*reply, m_bShowDebugInfo);
    ContinueLoad();
    reply->deleteLater();
}

void CMessageManager::StartPluginUpdate()
{
    if (!m_pUpdater) {
        m_pUpdater = new CPluginUpdater(m_pStateStore, this);
        // The updater only tells of an offer; the manager hands it back for the install.
        connect(m_pUpdater, &CPluginUpdater::signalPackageOffered, this, &CMessageManager::DownloadPluginZip);
    }
    m_pUpdater->StartCheck(m_pNetworkManager, m_strUpdateUrl + QLatin1String(kSystemQuery));
}

void CMessageManager::DownloadPluginZip(const QString &url, const QString &ver)
{
    if (!m_pUpdater)
        m_pUpdater = new CPluginUpdater(m_pStateStore, this);
    m_pUpdater->StartInstall(url, ver);
}

QString CMessageManager::GetCurrentNewPluginDir() const
{
    return CUpdateVersion::RecordedFolder(PathConfig::GetDownloadPath(), *m_pStateStore, PathConfig::GetVersionConfigPath());
}

void CMessageManager::SendMCListTag(const QString &label, const QString &action, const QString &module)
{
    QList<QList<QString>> batch{UsageEventRow::Build(label, action, module)};
    CallSendGAFunc(QString(), batch, 1);
}

void CMessageManager::CallSendGAFunc(const QString &url, QList<QList<QString>> &rows, int n)
{
    if (!m_funcSendGA)
        return;
    const QString endpoint = url.isEmpty() ? QString::fromLatin1(BuildConfig::kAnalyticsEndpoint) : url;
    // A copy: the host's callback may replace itself through SetSendGAFunc while it runs.
    const MessageCenterSendGAFunc callback = m_funcSendGA;
    callback(endpoint, rows, n);
}

void CMessageManager::ShowUI(QPoint pos, QWidget *parent)
{
    if (parent && MessageWindow::HasOpenWindow(parent))
        return;
    SendMCListTag(QString(), QLatin1String(kEventOpen), QLatin1String(kEventModule));
    if (m_bWindowOpened)
        LoadMessage();
    MessageWindow::RestoreMinimizedMainWindow();

    QPointer<CAdvPushDialog> dialog = MessageWindow::Create(this, pos, parent, m_strLanguage);
    m_bWindowOpened = true;

    // The modal run has a nested event loop: the host may destroy the parent, and with it
    // the window, or the plug-in itself before exec() returns.
    const QPointer<CMessageManager> self(this);
    dialog->exec();
    if (dialog)
        dialog->releaseLater();
    if (!self)
        return;

    // However the window went (its buttons, the window manager, a host's hide or the loss
    // of its parent), the run has ended once: the close is reported once, here.
    SendMCListTag(QString(), QLatin1String(kEventClose), QLatin1String(kEventModule));
    SaveCloseState();
    CheckHasUnReadMessage();
}
