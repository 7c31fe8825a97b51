#include "server/ServerRequest.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>

namespace {
const char kKeyCode[] = "code";
const char kKeyMessage[] = "message";
constexpr int kCodeSuccess = 200;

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
        request.setRawHeader(name, value);
    }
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
    if (envelope.root.value(QLatin1String(kKeyCode)).toInt() != kCodeSuccess) {
        envelope.status = Envelope::BadCode;
        envelope.message = envelope.root.value(QLatin1String(kKeyMessage)).toString();
        return envelope;
    }
    envelope.status = Envelope::Ok;
    return envelope;
}

}
