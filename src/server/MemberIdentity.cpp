#include "plugin/CMessageManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

#include "plugin/DiagnosticLog.h"
#include "server/ServerRequest.h"
#include "server/SocketHttpRequest.h"

namespace {
const char kPropGuestUuid[] = "guest_uuid";
const char kPropMemberId[] = "member_id";
const char kPropMemberToken[] = "member_token";
const char kProductIdItem[] = "information_sources=";
const char kJsonContentType[] = "application/json";
constexpr int kNoMember = ServerRequest::kNoBoundMember;

// The product id as the check URL carries it, without percent-decoding.
QString productIdOfQuery(const QString &query)
{
    const int start = query.indexOf(QLatin1String(kProductIdItem));
    if (start < 0)
        return QString();
    const int valueStart = start + int(qstrlen(kProductIdItem));
    const int end = query.indexOf(QLatin1Char('&'), valueStart);
    return query.mid(valueStart, end < 0 ? -1 : end - valueStart);
}
}

void CMessageManager::GetMemberInfo()
{
    m_strGuestUuid = QCoreApplication::instance()->property(kPropGuestUuid).toString();
    if (m_nRegisterState != 1) {
        m_strMemberId.clear();
        m_strMemberToken.clear();
        return;
    }
    const int memberId = QCoreApplication::instance()->property(kPropMemberId).toInt();
    m_strMemberId = memberId == kNoMember ? QString() : QString::number(memberId);
    m_strMemberToken = QCoreApplication::instance()->property(kPropMemberToken).toString();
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
    const int queryStart = m_strCheckBindMemberUrl.indexOf(QLatin1Char('?'));
    const QString requestUrl = queryStart < 0 ? m_strCheckBindMemberUrl : m_strCheckBindMemberUrl.left(queryStart);
    const QString query = queryStart < 0 ? m_strCheckBindMemberUrl : m_strCheckBindMemberUrl.mid(queryStart + 1);
    const QJsonObject body{{QLatin1String("software_code"), m_strGuestUuid},
                           {QLatin1String("information_sources"), productIdOfQuery(query)}};

    QNetworkRequest request{QUrl(requestUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kJsonContentType));
    ServerRequest::ApplyRawHeaders(request, m_mapRequestHeader);
    // Over a socket of its own rather than the shared network access manager, whose network
    // thread would read the reply on without limit while this thread is busy. Aborted
    // after 5 s in all, or as soon as it grows past a few kilobytes.
    auto *reply = new SocketHttpRequest(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
                                        BoundedReply::Kind::BindCheck, this);
    connect(reply, &SocketHttpRequest::finished, this, [this, reply] { OnBindReplyFinished(reply); });
    reply->start();
}

void CMessageManager::OnBindReplyFinished(SocketHttpRequest *reply)
{
    if (m_bShowDebugInfo)
        mcDebug() << Q_FUNC_INFO << __LINE__ << reply->error() << reply->errorString() << QDateTime::currentDateTime();
    int result = kNoMember;
    if (reply->isCompleted()) {
        const QByteArray body = reply->takeBody();
        if (m_bShowDebugInfo)
            mcDebug() << body;
        const ServerRequest::Envelope envelope = ServerRequest::JudgeReply(reply->error(), body);
        if (envelope.ok())
            result = ServerRequest::BoundMemberOf(envelope.root);
    }
    m_nBindMemberId = result;
    ContinueLoad();
    reply->deleteLater();
}
