#include "config/IniFileCheck.h"

#include <QFile>

#include "config/IniSyntax.h"

namespace {
const char kVariantMarker[] = "@Variant(";
// Read as a QVariant as well, with a newer stream version; these files never hold one.
const char kDateTimeMarker[] = "@DateTime(";
constexpr int kVariantMarkerSize = int(sizeof(kVariantMarker)) - 1;
// The stream of a stored "QList<int>" (version Qt 4.0): user type 127, then the type
// name as a byte array of 11 bytes with its terminating zero.
const char kIntListStream[] = "\0\0\0\x7f\0\0\0\x0bQList<int>";
constexpr int kIntListStreamSize = int(sizeof(kIntListStream)); // with the name's zero
constexpr int kCheckedBytes = kVariantMarkerSize + kIntListStreamSize;

bool isSafeElement(const QByteArray &element)
{
    if (element.startsWith(kDateTimeMarker))
        return false;
    return !element.startsWith(kVariantMarker)
        || element.mid(kVariantMarkerSize, kIntListStreamSize) == QByteArray(kIntListStream, kIntListStreamSize);
}
}

bool IniFileCheck::IsSafeToRead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return IsSafeText(file.readAll());
}

bool IniFileCheck::IsSafeText(const QByteArray &text)
{
    // Only a raw '@' or an escape can make one.
    if (!text.contains('@') && !text.contains('\\'))
        return true;
    for (const IniSyntax::Range &value : IniSyntax::Values(text)) {
        for (const QByteArray &element : IniSyntax::ElementStarts(text, value, kCheckedBytes)) {
            if (!isSafeElement(element))
                return false;
        }
    }
    return true;
}
