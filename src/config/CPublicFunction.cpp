/*
 * Masks text by XOR with a pad made from the key's MD5 digits and reverses it, and looks up the
 * site code in a file and the product id in a URL. Both mask directions build the pad through
 * encryptMd5(), so changing that function makes texts masked earlier unreadable. The helpers share
 * no state.
 */
#include "config/CPublicFunction.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "config/DiagnosticLog.h"

namespace {
const char kDefaultDomain[] = "com_english";
const char kProductIdItem[] = "information_sources";

// The pad repeats: with 32 digits, byte 32 meets digit 0 again. XOR is its own inverse, so one
// function serves both directions. The pad must not be empty, since its size is the divisor.
QByteArray xorWithPad(const QByteArray &data, const QByteArray &pad)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        out[i] = char(data.at(i) ^ pad.at(i % pad.size()));
    return out;
}

QByteArray upToFirstZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}
}

QString encryptMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}

QString CPublicFunction::getEncryptDecryptByte(const QString &text, const QString &key)
{
    const QByteArray pad = encryptMd5(key).toLatin1();
    return QString::fromLatin1(xorWithPad(text.toLocal8Bit(), pad).toBase64());
}

QString CPublicFunction::Decrypt(const QString &text, const QString &key)
{
    if (text.isEmpty())
        return QString();
    const QByteArray pad = encryptMd5(key).toLatin1();
    const QByteArray data = QByteArray::fromBase64(text.toLocal8Bit());
    return QString::fromUtf8(upToFirstZero(xorWithPad(data, pad)));
}

QString CPublicFunction::GetDomainStr()
{
    QString domain = QLatin1String(kDefaultDomain);
    QFile file(QCoreApplication::applicationDirPath() + QLatin1String("/domain"));
    if (file.open(QIODevice::ReadOnly)) {
        // A file that opens replaces the default even when it is empty; the domain is then empty
        // too.
        domain = QString::fromUtf8(upToFirstZero(file.readAll()));
        file.close();
    }
    domain.remove(QLatin1Char('\r'));
    domain.remove(QLatin1Char('\n'));
    mcDebug() << "domain:" << domain;
    return domain;
}

QString CPublicFunction::GetPidByRequestUrl(const QString &url)
{
    const QUrlQuery query(QUrl(url, QUrl::TolerantMode).query(QUrl::PrettyDecoded));
    // Without the item the result is empty; of duplicates, the first counts.
    return query.queryItemValue(QLatin1String(kProductIdItem), QUrl::FullyDecoded);
}

QVBoxLayout *CPublicFunction::CreateVCenterLayout(QWidget *widget)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(widget);
    layout->addStretch(1);
    return layout;
}
