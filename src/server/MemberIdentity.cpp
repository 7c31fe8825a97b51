/*
 * Collects who is signed in from properties of the application object, and asks the server which
 * member a guest is bound to. NewBindCheck() turns the configured check URL into a JSON POST; the
 * caller starts it and, once it has finished, passes it to BoundMemberOf(). That one reads the
 * reply in two steps, ServerRequest::JudgeReply() for the outer answer and
 * ServerRequest::BoundMemberOf() for the enciphered part, and gives kNoMember when either fails.
 */
#include "server/MemberIdentity.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

#include "config/DiagnosticLog.h"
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
    // For "a=1&information_sources=7&b=2" the item starts at 4 and its value at 24, the next & is
    // at 25, and "7" is returned; a last value runs to the end.
    const int start = query.indexOf(QLatin1String(kProductIdItem));
    if (start < 0)
        return QString();
    const int valueStart = start + int(qstrlen(kProductIdItem));
    const int end = query.indexOf(QLatin1Char('&'), valueStart);
    return query.mid(valueStart, end < 0 ? -1 : end - valueStart);
}
}

MemberIdentity::HostMember MemberIdentity::ReadHostMember(bool signedIn)
{
    const QCoreApplication *app = QCoreApplication::instance();
    HostMember member;
    member.guestUuid = app->property(kPropGuestUuid).toString();
    // A guest's result carries no member id or token, even if the host still has them set.
    if (!signedIn)
        return member;
    const int memberId = app->property(kPropMemberId).toInt();
    member.memberId = memberId == kNoMember ? QString() : QString::number(memberId);
    member.memberToken = app->property(kPropMemberToken).toString();
    return member;
}

SocketHttpRequest *MemberIdentity::NewBindCheck(const QString &checkUrl, const QString &guestUuid,
                                                const QMap<QString, QString> &headers, QObject *parent)
{
    const int queryStart = checkUrl.indexOf(QLatin1Char('?'));
    const QString requestUrl = queryStart < 0 ? checkUrl : checkUrl.left(queryStart);
    // Without a ? the whole text is searched for the product id.
    const QString query = queryStart < 0 ? checkUrl : checkUrl.mid(queryStart + 1);
    const QJsonObject body{{QLatin1String("software_code"), guestUuid},
                           {QLatin1String("information_sources"), productIdOfQuery(query)}};

    QNetworkRequest request{QUrl(requestUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kJsonContentType));
    // Applied last, so a configured Content-Type replaces the JSON one.
    ServerRequest::ApplyRawHeaders(request, headers);
    // Over a socket of its own rather than the shared network access manager, whose network
    // thread would read the reply on without limit while this thread is busy. Aborted
    // after 5 s in all, or as soon as it grows past a few kilobytes.
    return new SocketHttpRequest(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
                                 BoundedReply::Kind::BindCheck, parent);
}

int MemberIdentity::BoundMemberOf(SocketHttpRequest &reply, bool showDebugInfo)
{
    if (!reply.isCompleted())
        return kNoMember;
    // This empties the reply: a second call would find no JSON and give kNoMember.
    const QByteArray body = reply.takeBody();
    if (showDebugInfo)
        mcDebug() << body;
    const ServerRequest::Envelope envelope = ServerRequest::JudgeReply(reply.error(), body);
    return envelope.ok() ? ServerRequest::BoundMemberOf(envelope.root) : kNoMember;
}
