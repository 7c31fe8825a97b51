#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>

#include "MessageCenterInterface.h"
#include "messages/LoadState.h"
#include "messages/ReadMarks.h"
#include "messages/STMessageInfo.h"
#include "messages/STReceivedMsgInfo.h"
#include "ui/CMessageWindowSource.h"

class QNetworkAccessManager;
class QNetworkReply;
class SocketHttpRequest;
class CMessageListWorker;
class CPluginUpdater;
class CStateStore;
struct LoadResult;
struct LoadSnapshot;

/**
 * The plug-in's root object: holds the state of the message center and drives the
 * loads. Lives on the host's GUI thread; every field is read and written there only.
 * The message list is built on a worker thread from a snapshot and handed back whole;
 * the state file is read and written only by the state store's thread, which the
 * manager owns and shares with the threads that give it work.
 */
class CMessageManager : public QObject, public MessageCenterInterface, public CMessageWindowSource
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MessageCenterInterface_iid FILE "metadata.json")
    Q_INTERFACES(MessageCenterInterface)

public:
    CMessageManager();
    ~CMessageManager() override;

    void UpdateLanguage(const QString &lang) override;
    void UpdateRegisterState(int state) override;
    void ShowUI(QPoint pos, QWidget *parent) override;
    void LoadMessage() override;
    QObject *GetQObjectPtr() override;
    void InitDir(const QString &dir) override;
    void SetAppName(const QString &name) override;
    void SetSendGAFunc(MessageCenterSendGAFunc func) override;
    void CallSendGAFunc(const QString &url, QList<QList<QString>> &rows, int n) override;

    void Init();
    QString GetInstallDateTime();
    void GetMemberInfo();
    void RequestMemberWithGuest();
    QString GetCurrentMemberID() const;
    void GetReceivedMsgId();
    void UpdateMessage();
    void ParseConfigUrl();
    void CheckIsNeedAutoPopup();
    /// Emits signalIsHasUnreadMessage(), except "nothing unread" for a partial list.
    void CheckHasUnReadMessage();
    bool CheckDateIsNew() const;
    /// Queues the write of the read ids, merged with the state file's, on the state
    /// store's thread; returns at once.
    void UpdateLocalReadedMessageId();
    /// The window reports a message read: kept in this process across every reload and
    /// written with the read ids at the next close.
    void MarkMessageRead(int id) override;
    bool isMessageRead(int id) const override;
    void SendMCListTag(const QString &label, const QString &action, const QString &module) override;
    void StartPluginUpdate();
    void DownloadPluginZip(const QString &url, const QString &ver);
    QString GetCurrentNewPluginDir() const;

    // What the message window reads; GUI thread only.
    QObject *sourceObject() override { return this; }
    QMetaObject::Connection connectListChanged(QObject *context, const std::function<void()> &onChange) override;
    int loadState() const override { return m_nLoadState; }
    const std::vector<STMessageInfo> &messages() const override { return m_vecMessages; }
    quint64 listGeneration() const override { return m_nListGeneration; }
    bool isCurrentList(quint64 generation) const override { return generation == m_nListGeneration; }
    const STMessageInfo *messageAt(quint64 generation, int index) const override;
    QString language() const override { return m_strLanguage; }
    QNetworkAccessManager *networkManager() const override { return m_pNetworkManager; }
    QString msgUrl() const override { return m_strMsgUrl; }
    QString memberToken() const override { return m_strMemberToken; }
    const QStringList &rtlLanguages() const override { return m_listRtlLanguages; }

Q_SIGNALS:
    void signalNeedAutoPopup();
    void signalUpdateStatusChanged();
    void signalIsHasUnreadMessage(bool unread);

private:
    friend class CMessageManagerTestAccess;

    void GetIsShowDebugInfo();
    void ContinueLoad();
    void OnBindReplyFinished(SocketHttpRequest *reply);
    void OnLoadCompleted();
    void ApplyLoadResult(LoadResult result);
    void EmitPendingUnread();
    void RetireList(std::vector<STMessageInfo> list);
    void DestroyRetiredSlice();
    void WriteReadIds();
    /// The close's writes, the close time and the read ids, queued in that order.
    void SaveCloseState();
    void QueueCloseTime();
    void CollectReadMarks();
    void AdoptReadIds(const LoadResult &result);
    void ApplyReadMarks();
    LoadSnapshot TakeSnapshot() const;
    std::optional<bool> UnreadAnswer() const;
    void StopWorker();
    void StopWork();

    int m_nLoadState = LoadState::NotLoaded;
    std::vector<STMessageInfo> m_vecMessages;
    QList<STReceivedMsgInfo> m_listGuestReceived;
    QList<STReceivedMsgInfo> m_listMemberReceived;
    int m_nRegisterState = -1;
    QString m_strLanguage;
    bool m_bWindowOpened = false;
    bool m_bHasNewMessage = false;
    bool m_bShowDebugInfo = false;
    QNetworkAccessManager *m_pNetworkManager = nullptr;
    QString m_strUpdateUrl;
    QString m_strMsgUrl;
    QString m_strMsgByIdUrl;
    QString m_strCheckBindMemberUrl;
    QString m_strMemberId;
    QString m_strMemberToken;
    QString m_strAppName;
    QString m_strInstallTime;
    QString m_strGuestUuid;
    QMap<QString, QString> m_mapRequestHeader;
    QStringList m_listRtlLanguages;
    int m_nBindMemberId = -255;
    MessageCenterSendGAFunc m_funcSendGA;

    // Owned work that may outlive a call; stopped and joined by the destructor, or when
    // the application is about to quit, after which nothing new starts.
    bool m_bStopped = false;
    CMessageListWorker *m_pListWorker = nullptr;
    CPluginUpdater *m_pUpdater = nullptr;
    // The one owner of the state file, shared with the load and the install, which may
    // outlive the manager.
    std::shared_ptr<CStateStore> m_pStateStore;
    // Set once a stop ran out of time: the store's thread finishes alone, warned of once.
    bool m_bStateStoreLeft = false;
    // The close time last queued, and the close writes the store has not handed back yet.
    uint m_nQueuedCloseTime = 0;
    int m_nCloseTimesOnTheirWay = 0;
    quint64 m_nListGeneration = 0;
    ReadMarks m_readMarks;
    // False while the list lacks the messages a failed fetch by id left out.
    bool m_bListComplete = true;
    // Replaced lists, freed a slice at a time.
    std::vector<std::vector<STMessageInfo>> m_vecRetired;
    // The completion handler's unread answer, until the host has been given it.
    std::optional<bool> m_optPendingAllRead;
};
