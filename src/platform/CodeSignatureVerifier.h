#pragma once

#include <QByteArray>
#include <QObject>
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
    Q_GADGET

public:
    /// The first check that refused the library, or Verified.
    enum class Result {
        Verified,
        /// This build trusts no signer: no key built in, or the running plug-in is unsigned.
        NoTrustedSigner,
        /// The detached signature is not one the check can read.
        MalformedSignature,
        /// The signature names another key than the trusted one.
        ForeignKeyId,
        /// The trusted comment is not signed by the trusted key.
        BadTrustedComment,
        /// The trusted comment names another version.
        WrongVersion,
        UnreadableLibrary,
        /// The library's bytes are not the signed ones, or not signed by the trusted signer.
        BadSignature
    };
    Q_ENUM(Result)

    /// trustedKey: the base64 key line of a minisign public key; empty trusts no one.
    explicit CodeSignatureVerifier(const QString &trustedKey);

    /// False when no library could ever pass: then nothing is worth downloading.
    bool HasTrustedSigner() const;
    /// Verified only when the library at libraryPath is signed by the trusted signer for version.
    Result Verify(const QString &libraryPath, const QByteArray &detachedSignature, const QString &version) const;

private:
    QString m_strTrustedKey;
};
