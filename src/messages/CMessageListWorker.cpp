#include "messages/CMessageListWorker.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

#include <utility>

#include "config/CPublicFunction.h"
#include "config/DiagnosticLog.h"
#include "messages/CMessageLoadJob.h"
#include "messages/CStateStore.h"
#include "messages/StateFile.h"
#include "server/ServerRequest.h"

namespace {
const char kListQuery[] = "&lang=%1&source_site=%2&member_id=%3&pid_last_install_time=%4&software_code=%5";
const char kInstallTimeFormat[] = "yyyy-MM-dd hh:mm:ss";

qint64 installTimeSeconds(const QString &installTime)
{
    const QDateTime time = QDateTime::fromString(installTime, QLatin1String(kInstallTimeFormat));
    return time.isValid() ? time.toSecsSinceEpoch() : -1;
}
}

CMessageListWorker::CMessageListWorker(const LoadSnapshot &snapshot, QObject *parent)
    : CWorkerThread(parent)
    , m_snapshot(snapshot)
{
}

CMessageListWorker::~CMessageListWorker()
{
    abort();
    join();
    const std::lock_guard<std::mutex> lock(m_resultMutex);
    m_result = LoadResult();
}

void CMessageListWorker::abort()
{
    m_http.abort();
}

QString CMessageListWorker::BuildListUrl(const LoadSnapshot &snapshot)
{
    return snapshot.msgUrl
        + QString::fromLatin1(kListQuery)
              .arg(ServerRequest::QueryValue(snapshot.language), ServerRequest::QueryValue(CPublicFunction::GetDomainStr()),
                   ServerRequest::QueryValue(snapshot.memberId),
                   QString::number(installTimeSeconds(snapshot.installTime)),
                   ServerRequest::QueryValue(snapshot.guestUuid));
}

LoadResult CMessageListWorker::TakeResult()
{
    const std::lock_guard<std::mutex> lock(m_resultMutex);
    return std::exchange(m_result, LoadResult());
}

void CMessageListWorker::work()
{
    LoadResult result = RequestList();
    // Freed here rather than on the GUI thread when the worker is deleted: they hold
    // every receipt of the user.
    m_snapshot.guestReceived = {};
    m_snapshot.memberReceived = {};
    if (m_http.isAborted())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_resultMutex);
        m_result = std::move(result);
    }
    Q_EMIT resultReady();
}

LoadResult CMessageListWorker::RequestList()
{
    // The manager wrote the line naming the member's group when it started the load.
    // Behind the writes queued before the load, a close's among them.
    if (m_snapshot.loadReceived) {
        m_snapshot.stateStore->call(m_snapshot.stateFilePath, [this](StateFileAccess &file) {
            m_snapshot.guestReceived.clear();
            m_snapshot.memberReceived.clear();
            if (QSettings *settings = file.settings())
                StateFile::LoadReceivedLists(*settings, m_snapshot.language, m_snapshot.memberKey, false,
                                             m_snapshot.guestReceived, m_snapshot.memberReceived);
        });
    }
    LoadResult result = RequestAndParse();
    if (m_snapshot.loadReceived && !result.receivedLoaded) {
        // A failed load still leaves the manager with the lists the file holds.
        result.guestReceived = m_snapshot.guestReceived;
        result.memberReceived = m_snapshot.memberReceived;
        result.receivedLoaded = true;
    }
    return result;
}

LoadResult CMessageListWorker::RequestAndParse()
{
    const QString url = BuildListUrl(m_snapshot);
    if (m_snapshot.showDebugInfo) {
        mcDebug() << "msg reg status:" << m_snapshot.registerState << "msg memberid:" << m_snapshot.memberId
                  << "guest uuid:" << m_snapshot.guestUuid;
        mcDebug() << "get message url:" << url;
    }
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    ServerRequest::ApplyRawHeaders(request, m_snapshot.requestHeaders);
    const SyncHttpClient::Reply reply = m_http.get(request, BoundedReply::Kind::List);

    const ServerRequest::Envelope envelope = ServerRequest::JudgeReply(reply.error, reply.body);
    if (envelope.status == ServerRequest::Envelope::BadCode)
        mcWarning() << "MessageCenter:" << envelope.message;
    if (!envelope.ok())
        return LoadResult();

    CMessageLoadJob job(m_snapshot, &m_http);
    job.ParseMessageItem(envelope.root);
    return job.TakeResult();
}
