#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

/// MD5 of the text in the local 8-bit encoding, as 32 lower-case hex digits.
QString encryptMd5(const QString &text);

/// Small stateless helpers shared by the manager and the window.
class CPublicFunction
{
public:
    CPublicFunction() = default;

    /// XORs the text with the MD5 pad of the key; the result is Base64.
    static QString getEncryptDecryptByte(const QString &text, const QString &key);
    /// Inverse of getEncryptDecryptByte(); stops at the first zero byte.
    static QString Decrypt(const QString &text, const QString &key);
    /// The installation's site code from the file "domain" beside the application.
    static QString GetDomainStr();
    /// The decoded value of the query item "information_sources" of the URL.
    static QString GetPidByRequestUrl(const QString &url);
    /// A parentless layout that centres the widget vertically; the caller owns it.
    static QVBoxLayout *CreateVCenterLayout(QWidget *widget);
};
