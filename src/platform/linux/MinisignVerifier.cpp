// The code-signature check where the platform has none of its own: a minisign signature
// of the library, made with the release key, carried in the package beside the library.
#include "platform/CodeSignatureVerifier.h"

#include <optional>

#include <sodium.h>

#include <QFile>
#include <QList>

namespace {
constexpr int kAlgorithmBytes = 2;
constexpr int kKeyIdBytes = 8;
// With libsodium's 32-byte Ed25519 key this is 2 + 8 + 32 = 42 bytes; the signature below, with
// its 64 bytes, comes to 74.
constexpr int kPublicKeyBytes = kAlgorithmBytes + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr int kSignatureBytes = kAlgorithmBytes + kKeyIdBytes + crypto_sign_BYTES;
constexpr int kSignatureLines = 4;
constexpr int kHashChunkBytes = 64 * 1024;

// Spelled like the legacy signature tag but checked on its own: a key carries "Ed" even when the
// signature it verifies is of the prehashed "ED" form.
const char kKeyAlgorithm[] = "Ed";
// "ED" signs the BLAKE2b-512 hash of the file, the legacy "Ed" the file itself.
const char kPrehashedAlgorithm[] = "ED";
const char kLegacyAlgorithm[] = "Ed";
const char kUntrustedCommentPrefix[] = "untrusted comment:";
// The closing space belongs to the prefix: what follows it is taken as the signed comment, byte
// for byte.
const char kTrustedCommentPrefix[] = "trusted comment: ";
const char kVersionTag[] = "version=";

struct PublicKey
{
    QByteArray keyId;
    QByteArray key;
};

struct Signature
{
    QByteArray algorithm;
    QByteArray keyId;
    QByteArray signature;
    QByteArray trustedComment;
    // Made over the raw signature bytes followed by the trusted comment, not over the library.
    QByteArray globalSignature;
};

// Strict on purpose: a character outside base64 or any other length gives nullopt, so callers can
// cut the result at fixed offsets. Only whitespace around the text is forgiven.
std::optional<QByteArray> DecodeExactly(const QByteArray &text, int size)
{
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != size)
        return std::nullopt;
    return result.decoded;
}

std::optional<PublicKey> ParsePublicKey(const QString &keyLine)
{
    const std::optional<QByteArray> bytes = DecodeExactly(keyLine.toLatin1(), kPublicKeyBytes);
    if (!bytes || !bytes->startsWith(kKeyAlgorithm))
        return std::nullopt;
    // Bytes 0-1 are the algorithm, 2-9 the key id and 10-41 the key.
    return PublicKey{bytes->mid(kAlgorithmBytes, kKeyIdBytes), bytes->mid(kAlgorithmBytes + kKeyIdBytes)};
}

// untrusted comment, signature, trusted comment, global signature; then only empty lines.
// Only the two algorithms that the check knows are read.
std::optional<Signature> ParseSignature(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        // A carriage return left on the trusted comment would become part of the signed message
        // and make the global signature fail.
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Text ending in a newline splits into five parts, the last one empty. Stopping at four keeps
    // an empty fourth line, which then fails to decode to 64 bytes.
    while (lines.size() > kSignatureLines && lines.constLast().isEmpty())
        lines.removeLast();
    if (lines.size() != kSignatureLines || !lines.at(0).startsWith(kUntrustedCommentPrefix)
        || !lines.at(2).startsWith(kTrustedCommentPrefix))
        return std::nullopt;
    const std::optional<QByteArray> signature = DecodeExactly(lines.at(1), kSignatureBytes);
    const std::optional<QByteArray> global = DecodeExactly(lines.at(3), crypto_sign_BYTES);
    if (!signature || !global)
        return std::nullopt;
    // The case of the tag matters: it decides whether SignedMessage returns the file or its hash.
    const QByteArray algorithm = signature->left(kAlgorithmBytes);
    if (algorithm != kLegacyAlgorithm && algorithm != kPrehashedAlgorithm)
        return std::nullopt;
    // sizeof counts the terminating null, so 18 - 1 = 17 characters are skipped.
    return Signature{signature->left(kAlgorithmBytes), signature->mid(kAlgorithmBytes, kKeyIdBytes),
                     signature->mid(kAlgorithmBytes + kKeyIdBytes),
                     lines.at(2).mid(int(sizeof(kTrustedCommentPrefix)) - 1), *global};
}

// libsodium gets no length for the signature or the key and reads 64 and 32 bytes; the exact sizes
// enforced while parsing keep those reads within the arrays.
bool VerifyDetached(const QByteArray &signature, const QByteArray &message, const QByteArray &key)
{
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char *>(key.constData()))
        == 0;
}

// The prehashed form is hashed a chunk at a time; only the legacy form needs the whole
// library in memory, and it is read once.
std::optional<QByteArray> SignedMessage(const QByteArray &algorithm, const QString &libraryPath)
{
    QFile file(libraryPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (algorithm == kLegacyAlgorithm)
        return file.readAll();
    crypto_generichash_state state;
    // No key is used, and the output length is part of BLAKE2b's parameters: init and final must
    // both be given the same 64 bytes.
    if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0)
        return std::nullopt;
    QByteArray chunk(kHashChunkBytes, Qt::Uninitialized);
    qint64 read = 0;
    while ((read = file.read(chunk.data(), chunk.size())) > 0) {
        if (crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(chunk.constData()),
                                      static_cast<unsigned long long>(read))
            != 0)
            return std::nullopt;
    }
    // Zero is the end of the file, a negative count a read error; a hash of only part of the
    // library must not be returned.
    if (read < 0)
        return std::nullopt;
    QByteArray hash(crypto_generichash_BYTES_MAX, Qt::Uninitialized);
    if (crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(hash.data()), size_t(hash.size())) != 0)
        return std::nullopt;
    return hash;
}

// A whole word "version=<ver>", so that neither 3.9.01 nor 3.9.0.1 passes for 3.9.0.
bool NamesVersion(const QByteArray &trustedComment, const QString &version)
{
    const QByteArray wanted = QByteArray(kVersionTag) + version.toUtf8();
    // simplified() turns tabs into spaces, so "timestamp:1\tversion=3.9.0" yields the word
    // "version=3.9.0". It works on a copy; the signed bytes stay as they were.
    const QList<QByteArray> words = trustedComment.simplified().split(' ');
    return words.contains(wanted);
}
}

CodeSignatureVerifier::CodeSignatureVerifier(const QString &trustedKey)
    : m_strTrustedKey(trustedKey)
{
}

bool CodeSignatureVerifier::HasTrustedSigner() const
{
    // Checks only the form of the key, by the same parse that Verify starts with.
    return ParsePublicKey(m_strTrustedKey).has_value();
}

CodeSignatureVerifier::Result CodeSignatureVerifier::Verify(const QString &libraryPath,
                                                            const QByteArray &detachedSignature,
                                                            const QString &version) const
{
    const std::optional<PublicKey> key = ParsePublicKey(m_strTrustedKey);
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure and repeated calls are fine.
    if (sodium_init() < 0 || !key)
        return Result::NoTrustedSigner;
    const std::optional<Signature> signature = ParseSignature(detachedSignature);
    if (!signature)
        return Result::MalformedSignature;
    // The id is a plain label that proves nothing; it separates a foreign key from a bad signature
    // before any cryptography runs.
    if (signature->keyId != key->keyId)
        return Result::ForeignKeyId;
    // The global signature binds the trusted comment, and with it the version, to the signature.
    if (!VerifyDetached(signature->globalSignature, signature->signature + signature->trustedComment, key->key))
        return Result::BadTrustedComment;
    // An empty version would otherwise match a bare "version=" word. The comment is believed only
    // now that its signature has passed, and a wrong version is refused without opening the
    // library.
    if (version.isEmpty() || !NamesVersion(signature->trustedComment, version))
        return Result::WrongVersion;
    const std::optional<QByteArray> message = SignedMessage(signature->algorithm, libraryPath);
    if (!message)
        return Result::UnreadableLibrary;
    return VerifyDetached(signature->signature, *message, key->key) ? Result::Verified : Result::BadSignature;
}
