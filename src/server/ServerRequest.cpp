/*
 * Holds the steps that requests to the message server share: filling in headers, escaping query
 * values and judging replies. JudgeReply() comes first and sorts a reply into one of four states;
 * the root of an Ok envelope can then go to BoundMemberOf(), which deciphers the inner answer and
 * reads the member from it. The functions keep no state between calls, and a bad reply comes back
 * as a status or as kNoBoundMember.
 */
#include "server/ServerRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>

#include "config/BuildConfig.h"
#include "config/CPublicFunction.h"
#include "config/DiagnosticLog.h"

namespace {
const char kKeyCode[] = "code";
const char kKeyMessage[] = "message";
constexpr int kCodeSuccess = 200;

// % is among them so that a value such as "%41" reaches the server as typed and not as "A".
bool changesQuery(QChar c)
{
    static const QString kQuerySyntax = QStringLiteral("&#+=% ");
    return c.unicode() < 0x20 || c.unicode() == 0x7f || kQuerySyntax.contains(c);
}

constexpr double kLargestMemberId = 2147483647.0;
// Enough of a refused id for the warning line; the rest of an outsized answer is not logged.
constexpr int kLoggedIdChars = 64;

// A member id is a JSON integer of 0 to 2^31-1; -1 says "none". Anything else (the
// "not asked" -255, another negative, a text, a fraction, a number beyond 32 bits) would
// key the records of every such guest alike, so it counts as no member.
int memberIdOf(const QJsonValue &value)
{
    const double number = value.toDouble(0.0);
    // The type is checked because a text would read as 0, a valid id. The range comes before the
    // cast to qint64, which is undefined for a number too large. 12.0 equals its whole part and
    // passes; 12.5 does not.
    if (value.isDouble() && number >= 0.0 && number <= kLargestMemberId && number == double(qint64(number)))
        return int(number);
    if (value.isDouble() && number == double(ServerRequest::kNoBoundMember))
        return ServerRequest::kNoBoundMember;
    // The value needs an array around it to be written as a document; the brackets are cut off
    // again.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    mcWarning() << "message center: the binding answer's member id is not a member id:"
                << json.mid(1, json.size() - 2).left(kLoggedIdChars).constData();
    return ServerRequest::kNoBoundMember;
}

bool isSafeHeaderText(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}
}

namespace ServerRequest {

void ApplyRawHeaders(QNetworkRequest &request, const QMap<QString, QString> &headers)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray value = it.value().toUtf8();
        // A line break would let the configuration file write further headers or a body.
        if (!isSafeHeaderText(name) || !isSafeHeaderText(value))
            continue;
        // Qt ignores case here and the map does not: of "Host" and "host" the later key, "host",
        // wins.
        request.setRawHeader(name, value);
    }
}

QString QueryValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        // The characters escaped here are below 0x80, so one code unit is one UTF-8 byte: & gives
        // %26, and a tab gives 9, padded to %09.
        if (changesQuery(c))
            out += QLatin1Char('%') + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

Envelope JudgeReply(QNetworkReply::NetworkError error, const QByteArray &body)
{
    Envelope envelope;
    if (error != QNetworkReply::NoError)
        return envelope;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        envelope.status = Envelope::NotJson;
        return envelope;
    }
    envelope.root = document.object();
    // toInt() gives 0 for a missing code or the text "200", so both end up as BadCode, as does a
    // JSON array, whose root is empty.
    if (envelope.root.value(QLatin1String(kKeyCode)).toInt() != kCodeSuccess) {
        envelope.status = Envelope::BadCode;
        envelope.message = envelope.root.value(QLatin1String(kKeyMessage)).toString();
        return envelope;
    }
    envelope.status = Envelope::Ok;
    return envelope;
}

int BoundMemberOf(const QJsonObject &root)
{
    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    if (!root.contains(QLatin1String("data")) || !data.contains(QLatin1String("check_result")))
        return kNoBoundMember;
    const QString plain = CPublicFunction::Decrypt(data.value(QLatin1String("check_result")).toString(),
                                                   QLatin1String(BuildConfig::kCipherKey));
    const QJsonDocument document = QJsonDocument::fromJson(plain.toLocal8Bit());
    if (document.isNull() || !document.isObject())
        return kNoBoundMember;
    const QJsonObject answer = document.object();
    if (!answer.contains(QLatin1String("is_bind_member"))
        || answer.value(QLatin1String("is_bind_member")).toInt() != 1
        || !answer.contains(QLatin1String("member_id")))
        return kNoBoundMember;
    return memberIdOf(answer.value(QLatin1String("member_id")));
}

}
