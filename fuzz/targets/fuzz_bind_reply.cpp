// The guest binding reply and its deciphering, as the reply handler takes them: the
// envelope check, then the bound member from the enciphered "check_result".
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
QString cipherKey()
{
    return QLatin1String(BuildConfig::kCipherKey);
}

int boundMember(const QByteArray &body)
{
    const ServerRequest::Envelope envelope = ServerRequest::JudgeReply(QNetworkReply::NoError, body);
    return envelope.ok() ? ServerRequest::BoundMemberOf(envelope.root) : ServerRequest::kNoBoundMember;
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
