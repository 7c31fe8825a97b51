#pragma once

#include <QJsonObject>
#include <QMap>
#include <QNetworkReply>
#include <QString>

class QNetworkRequest;

/// What every message server request shares.
namespace ServerRequest {

/// Adds the configured raw headers, UTF-8 encoded, in the map's key order.
void ApplyRawHeaders(QNetworkRequest &request, const QMap<QString, QString> &headers);

/// A value for a URL query: the characters that would end it or change the query's
/// structure (& # + = % space and controls) percent-encoded as UTF-8, all others kept.
QString QueryValue(const QString &value);

struct Envelope
{
    enum Status { NetworkFailed, NotJson, BadCode, Ok };
    Status status = NetworkFailed;
    QJsonObject root;
    /// The server's "message", for the warning line of a bad code.
    QString message;

    bool ok() const { return status == Ok; }
};

/// Success only without network error, with a JSON body and "code" 200 as a JSON number.
Envelope JudgeReply(QNetworkReply::NetworkError error, const QByteArray &body);

constexpr int kNoBoundMember = -1;
/// The member bound to the guest, from the enciphered "check_result" of an accepted
/// binding reply; kNoBoundMember when it names none or cannot be read.
int BoundMemberOf(const QJsonObject &root);

}
