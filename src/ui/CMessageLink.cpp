#include "ui/CMessageLink.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "config/BuildConfig.h"
#include "config/CPublicFunction.h"
#include "messages/STMessageInfo.h"
#include "ui/CPictureCheck.h"

namespace {
constexpr char kKeyToken[] = "token";
constexpr char kKeyMessageId[] = "message_id";
constexpr char kKeyPid[] = "pid";
constexpr char kCouponQuery[] = "signal=%1&origin=%2";
constexpr int kOriginMember = 1;
constexpr int kOriginGuest = 2;

/// The query text joined to the link's own query, or starting one, and always before the
/// fragment, which the browser keeps from the server. The text itself goes in unchanged.
QString joinQuery(const QString &link, const QString &query)
{
    const int fragmentStart = link.indexOf(QLatin1Char('#'));
    QString joined = fragmentStart < 0 ? link : link.left(fragmentStart);
    if (!joined.contains(QLatin1Char('?')))
        joined += QLatin1Char('?');
    else if (!joined.endsWith(QLatin1Char('?')) && !joined.endsWith(QLatin1Char('&')))
        joined += QLatin1Char('&');
    joined += query;
    if (fragmentStart >= 0)
        joined += link.midRef(fragmentStart);
    return joined;
}
}

QString CMessageLink::CouponDocument(const STMessageInfo &message, const QString &memberToken, const QString &msgUrl)
{
    QJsonObject document;
    document.insert(QLatin1String(kKeyToken), memberToken);
    document.insert(QLatin1String(kKeyMessageId), message.push_message_id);
    document.insert(QLatin1String(kKeyPid), CPublicFunction::GetPidByRequestUrl(msgUrl));
    // The default indented form; JSON escapes a zero character, so the bytes hold none.
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

QString CMessageLink::BuildLink(const STMessageInfo &message, const QString &memberToken, const QString &msgUrl)
{
    if (message.coupon_id <= 0)
        return message.open_url;
    const QString signal = CPublicFunction::getEncryptDecryptByte(CouponDocument(message, memberToken, msgUrl),
                                                                  QLatin1String(BuildConfig::kCipherKey));
    const int origin = memberToken.isEmpty() ? kOriginGuest : kOriginMember;
    return joinQuery(message.open_url, QString::fromLatin1(kCouponQuery).arg(signal, QString::number(origin)));
}

bool CMessageLink::IsWebLink(const QUrl &url)
{
    return CPictureCheck::IsWebUrl(url);
}
