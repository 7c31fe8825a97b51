#pragma once

#include <QString>

struct STMessageInfo;
class QUrl;

/// The link that the window opens for a message, with the coupon query for coupons.
class CMessageLink
{
public:
    CMessageLink() = delete;

    /// open_url; for a coupon message (coupon_id above 0) with
    /// "signal=<enciphered document>&origin=<1 member, 2 guest>" in its query, joined with
    /// "?" or "&" before any fragment, the enciphered text exactly as the cipher gives it.
    static QString BuildLink(const STMessageInfo &message, const QString &memberToken, const QString &msgUrl);
    /// The coupon document: the member token, the push id and the product id of the list URL.
    static QString CouponDocument(const STMessageInfo &message, const QString &memberToken, const QString &msgUrl);
    /// Only web links go to the browser; any other scheme could open or run something locally.
    static bool IsWebLink(const QUrl &url);
};
