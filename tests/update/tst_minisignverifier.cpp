/*
 * Checks CodeSignatureVerifier against real minisign signatures and against copies changed by a
 * line or a few bytes. One library file is written at the start; verify_data() signs its bytes in
 * several ways and derives the damaged variants, and verify() judges each row against that same
 * file. The helpers rely on the four lines of a .minisig text: untrusted comment, base64
 * signature, trusted comment, base64 global signature.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "PackageFactory.h"
#include "platform/CodeSignatureVerifier.h"

using Result = CodeSignatureVerifier::Result;

namespace {
const char kVersion[] = "3.9.0";
const char kComment[] = "version=3.9.0";
// Decoded, the signature line is 2 algorithm bytes, 8 key id bytes and 64 signature bytes. The
// public key line starts with the same two fields, so these offsets serve both.
constexpr int kAlgorithmBytes = 2;
constexpr int kKeyIdBytes = 8;

// The final newline yields an empty last item, so Joined() gives back exactly the same bytes.
QList<QByteArray> Lines(const QByteArray &signature)
{
    return signature.split('\n');
}

QByteArray Joined(const QList<QByteArray> &lines)
{
    return lines.join('\n');
}

// Works on a copy, so one good signature can feed many rows. The index must exist in the list.
QByteArray WithLine(const QByteArray &signature, int index, const QByteArray &line)
{
    QList<QByteArray> lines = Lines(signature);
    lines[index] = line;
    return Joined(lines);
}

// Rewrites the decoded signature line (algorithm, key id, signature) through edit.
template <typename Edit>
QByteArray WithSignatureBytes(const QByteArray &signature, Edit edit)
{
    QByteArray bytes = QByteArray::fromBase64(Lines(signature).at(1));
    edit(bytes);
    return WithLine(signature, 1, bytes.toBase64());
}

QByteArray KeyId(const QString &keyLine)
{
    return QByteArray::fromBase64(keyLine.toLatin1()).mid(kAlgorithmBytes, kKeyIdBytes);
}
}

class tst_MinisignVerifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void verify_data();
    void verify();
    void missingLibrary();

private:
    PackageFactory m_factory;
    QTemporaryDir m_dir;
    QByteArray m_baLibrary;
    QString m_strLibraryPath;
};

void tst_MinisignVerifier::initTestCase()
{
    QVERIFY(m_factory.Init());
    QVERIFY(m_dir.isValid());
    m_baLibrary = PackageFactory::LibraryBytes("verifier");
    m_strLibraryPath = m_dir.filePath(QStringLiteral("libRQMessageCenter.so"));
    QFile file(m_strLibraryPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(m_baLibrary), qint64(m_baLibrary.size()));
}

// Signing happens here, before the first row runs. A tool failure gives empty bytes, which would
// pass as a malformed signature, so the shared signatures are checked before use.
void tst_MinisignVerifier::verify_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("version");
    QTest::addColumn<Result>("result");

    const QString trusted = m_factory.TrustedKey();
    const QByteArray good = m_factory.Sign(m_baLibrary, QLatin1String(kComment));
    const QByteArray legacy = m_factory.Sign(m_baLibrary, QLatin1String(kComment), PackageFactory::Signer::Trusted, true);
    const QByteArray older = m_factory.Sign(m_baLibrary, QStringLiteral("version=3.8.0"));
    const QByteArray byOther = m_factory.Sign(m_baLibrary, QLatin1String(kComment), PackageFactory::Signer::Other);
    QVERIFY(!good.isEmpty() && !legacy.isEmpty() && !older.isEmpty() && !byOther.isEmpty());

    QTest::newRow("prehashed") << good << trusted << kVersion << Result::Verified;
    QTest::newRow("legacy") << legacy << trusted << kVersion << Result::Verified;
    // The version is looked for as one tab-separated word of the trusted comment, not as the whole
    // comment.
    QTest::newRow("version among other words")
        << m_factory.Sign(m_baLibrary, QStringLiteral("timestamp:1700000000\tversion=3.9.0\tfile:libRQMessageCenter.so"))
        << trusted << kVersion << Result::Verified;

    QTest::newRow("another signer") << byOther << trusted << kVersion << Result::ForeignKeyId;
    // The key id is not covered by any signature: only the comparison refuses this one.
    QTest::newRow("trusted signer under a foreign key id")
        << WithSignatureBytes(good, [&](QByteArray &b) { b.replace(kAlgorithmBytes, kKeyIdBytes, KeyId(m_factory.OtherKey())); })
        << trusted << kVersion << Result::ForeignKeyId;
    // Both signatures are wrong for the trusted key here. The expected result fixes the order: the
    // trusted comment is judged before the library's own signature.
    QTest::newRow("another signer under the trusted key id")
        << WithSignatureBytes(byOther, [&](QByteArray &b) { b.replace(kAlgorithmBytes, kKeyIdBytes, KeyId(trusted)); })
        << trusted << kVersion << Result::BadTrustedComment;
    // The comment and its global signature are genuine, so the check gets as far as the library
    // bytes and fails there.
    QTest::newRow("signature of other bytes")
        << m_factory.Sign(PackageFactory::LibraryBytes("other"), QLatin1String(kComment)) << trusted << kVersion << Result::BadSignature;
    QTest::newRow("another version") << older << trusted << kVersion << Result::WrongVersion;
    QTest::newRow("longer version") << m_factory.Sign(m_baLibrary, QStringLiteral("version=3.9.0.1")) << trusted
                                    << kVersion << Result::WrongVersion;
    // Compared as numbers, 01 would equal 1; the expected refusal needs a comparison of the text.
    QTest::newRow("version text differs") << m_factory.Sign(m_baLibrary, QStringLiteral("version=3.9.01")) << trusted
                                          << kVersion << Result::WrongVersion;
    // The global signature covers the trusted comment, so raising 3.8.0 to the wanted version
    // breaks it.
    QTest::newRow("trusted comment rewritten")
        << WithLine(older, 2, QByteArrayLiteral("trusted comment: version=3.9.0")) << trusted << kVersion << Result::BadTrustedComment;
    // This turns the algorithm from "ED" into "Ed". The signature was made over a hash but is now
    // checked against the raw library, while the global signature does not cover these two bytes
    // and still holds.
    QTest::newRow("prehashed marked legacy")
        << WithSignatureBytes(good, [](QByteArray &b) { b[1] = 'd'; }) << trusted << kVersion << Result::BadSignature;
    QTest::newRow("unknown algorithm")
        << WithSignatureBytes(good, [](QByteArray &b) { b[1] = 'X'; }) << trusted << kVersion << Result::MalformedSignature;

    QTest::newRow("no signature") << QByteArray() << trusted << kVersion << Result::MalformedSignature;
    QTest::newRow("global signature missing") << Joined(Lines(good).mid(0, 3)) << trusted << kVersion << Result::MalformedSignature;
    QTest::newRow("signature line not base64") << WithLine(good, 1, "!!!!") << trusted << kVersion << Result::MalformedSignature;
    QTest::newRow("signature line short")
        << WithSignatureBytes(good, [](QByteArray &b) { b.chop(1); }) << trusted << kVersion << Result::MalformedSignature;
    QTest::newRow("no untrusted comment") << WithLine(good, 0, "hello") << trusted << kVersion << Result::MalformedSignature;
    QTest::newRow("extra line") << good + "junk\n" << trusted << kVersion << Result::MalformedSignature;
    QTest::newRow("empty key") << good << QString() << kVersion << Result::NoTrustedSigner;
    // Twenty base64 characters decode to 15 bytes, too few for the 42 of a full key.
    QTest::newRow("truncated key") << good << trusted.left(20) << kVersion << Result::NoTrustedSigner;
    QTest::newRow("other key") << good << m_factory.OtherKey() << kVersion << Result::ForeignKeyId;
    // Without this rule an empty request would match the empty version in the comment.
    QTest::newRow("no version asked") << m_factory.Sign(m_baLibrary, QStringLiteral("version=")) << trusted << ""
                                      << Result::WrongVersion;
}

void tst_MinisignVerifier::verify()
{
    QFETCH(QByteArray, signature);
    QFETCH(QString, key);
    QFETCH(QString, version);
    QFETCH(Result, result);
    QCOMPARE(CodeSignatureVerifier(key).Verify(m_strLibraryPath, signature, version), result);
    // Whether there is a trusted signer depends on the key alone, so damaged signatures must not
    // change the answer.
    QCOMPARE(CodeSignatureVerifier(key).HasTrustedSigner(), result != Result::NoTrustedSigner);
}

// The first comparison shows that key, signature and version are good, so the second result can
// come from the absent file alone.
void tst_MinisignVerifier::missingLibrary()
{
    const QByteArray signature = m_factory.Sign(m_baLibrary, QLatin1String(kComment));
    const CodeSignatureVerifier verifier(m_factory.TrustedKey());
    QCOMPARE(verifier.Verify(m_strLibraryPath, signature, QLatin1String(kVersion)), Result::Verified);
    QCOMPARE(verifier.Verify(m_dir.filePath(QStringLiteral("absent.so")), signature, QLatin1String(kVersion)),
             Result::UnreadableLibrary);
}

QTEST_GUILESS_MAIN(tst_MinisignVerifier)
#include "tst_minisignverifier.moc"
