#pragma once

#include <QByteArray>
#include <QString>

/**
 * Decides whether a library written by the package install comes from the signer of
 * the running plug-in. Each platform builds its own definition:
 * - macOS: the library's code signature must satisfy the designated requirement of the
 *   running plug-in's own code; the key and the detached signature are not used.
 * - elsewhere: a minisign signature of the library by the trusted key, shipped in the
 *   package beside it, whose trusted comment names the package version.
 * It fails closed: no key, no signature or any doubt means "not verified".
 */
class CodeSignatureVerifier
{
public:
    /// trustedKey: the base64 key line of a minisign public key; empty trusts no one.
    explicit CodeSignatureVerifier(const QString &trustedKey);

    /// True only when the library at libraryPath is signed by the trusted signer for version.
    bool Verify(const QString &libraryPath, const QByteArray &detachedSignature, const QString &version) const;

private:
    QString m_strTrustedKey;
};
