// The guest binding reply and its deciphering. The reply handler keeps its steps in a
// file-local helper, so they are taken here through the same public pieces in the same
// order: the envelope check, "data"/"check_result", Decrypt with the build's key, the
// local 8-bit bytes as JSON, then "is_bind_member" and "member_id".
//
// Each input is used three times: as the whole reply body; as the "check_result" text
// itself; and as the deciphered answer, which is enciphered and wrapped in a valid
// envelope first so that the fuzzer can reach the JSON inside the cipher.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "FuzzEnvironment.h"
#include "config/BuildConfig.h"
#include "config/CPublicFunction.h"
#include "server/ServerRequest.h"

namespace {
constexpr int kNoMember = -1;

QString cipherKey()
{
    return QLatin1String(BuildConfig::kCipherKey);
}

int boundMember(const QByteArray &body)
{
    const ServerRequest::Envelope envelope = ServerRequest::JudgeReply(QNetworkReply::NoError, body);
    if (!envelope.ok())
        return kNoMember;
    const QJsonObject &root = envelope.root;
    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    if (!root.contains(QLatin1String("data")) || !data.contains(QLatin1String("check_result")))
        return kNoMember;
    const QString plain = CPublicFunction::Decrypt(data.value(QLatin1String("check_result")).toString(), cipherKey());
    const QJsonDocument document = QJsonDocument::fromJson(plain.toLocal8Bit());
    if (document.isNull() || !document.isObject())
        return kNoMember;
    const QJsonObject answer = document.object();
    if (!answer.contains(QLatin1String("is_bind_member"))
        || answer.value(QLatin1String("is_bind_member")).toInt() != 1 || !answer.contains(QLatin1String("member_id")))
        return kNoMember;
    return answer.value(QLatin1String("member_id")).toInt();
}

QByteArray envelopeWith(const QString &checkResult)
{
    const QJsonObject root{{QStringLiteral("code"), 200},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("check_result"), checkResult}}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    volatile int member = boundMember(input);
    member = boundMember(envelopeWith(QString::fromLatin1(input)));
    member = boundMember(envelopeWith(CPublicFunction::getEncryptDecryptByte(QString::fromUtf8(input), cipherKey())));
    Q_UNUSED(member);
    return 0;
}
