#pragma once

#include <QMap>
#include <QString>

class QObject;
class SocketHttpRequest;

/// Who the host says is signed in, and the check of which member a guest is bound to.
namespace MemberIdentity {

struct HostMember
{
    QString guestUuid;
    /// Empty for a guest, or when the host names no member.
    QString memberId;
    QString memberToken;
};

/// The host's application properties; the member's only when signedIn.
HostMember ReadHostMember(bool signedIn);

/// The binding check's POST, not started yet, owned by parent.
SocketHttpRequest *NewBindCheck(const QString &checkUrl, const QString &guestUuid,
                                const QMap<QString, QString> &headers, QObject *parent);

/// The member the finished check names; ServerRequest::kNoBoundMember when none.
int BoundMemberOf(SocketHttpRequest &reply, bool showDebugInfo);

}
