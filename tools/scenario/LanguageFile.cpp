/*
 * Checks a window-text file line by line and reports unknown keys, wrong encoding and a missing
 * [language] group. The whole file is read and decoded once to test the encoding; after that the
 * loop works on the raw lines, with a flag for whether the last group header was [language].
 * Entries outside that group are not looked at.
 */
#include "LanguageFile.h"

#include <QFile>
#include <QTextCodec>
#include <QUrl>

#include "NearestName.h"
#include "ScenarioProblems.h"

namespace {
const char kGroup[] = "[language]";
const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// A key as the INI format reads it: spaces may be written as they are or escaped.
QString unescapedKey(const QByteArray &line)
{
    // The value after = is cut off first, so its percent signs play no part: Load%20failure=...
    // gives the key Load failure.
    return QUrl::fromPercentEncoding(line.left(line.indexOf('=')).trimmed());
}

bool decodesAsUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    // The decoded text is thrown away; only the count of invalid characters in state matters.
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}
}

QStringList LanguageFile::keys()
{
    return {QStringLiteral("Message Center"), QStringLiteral("Loading"), QStringLiteral("Load failure"),
            QStringLiteral("No new message. Enjoy the program!"), QStringLiteral("Close")};
}

bool LanguageFile::check(const QString &path, const QString &shownName, ScenarioProblems *problems)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes) {
        problems->add(shownName, 0, QString(), QStringLiteral("cannot be read or is larger than %1 bytes").arg(kMaxBytes));
        return false;
    }
    QByteArray bytes = file.readAll();
    // Editors may begin UTF-8 text with a byte-order mark, which Qt's INI reader skips too.
    if (bytes.startsWith(kUtf8ByteOrderMark))
        bytes.remove(0, int(sizeof kUtf8ByteOrderMark) - 1);
    if (!decodesAsUtf8(bytes)) {
        problems->add(shownName, 0, QString(), QStringLiteral("is not UTF-8 text"));
        return false;
    }
    bool ok = true;
    bool sawGroup = false;
    bool inGroup = false;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Another group header ends the [language] group, and a later [language] opens it
            // again.
            inGroup = line == kGroup;
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const QString key = unescapedKey(line);
        if (!line.contains('=') || !keys().contains(key)) {
            const QString hint = NearestName::hint(key, keys());
            // i counts from 0, lines from 1. Blank lines and comments are counted too, so the
            // number fits an editor's.
            problems->add(shownName, i + 1, key,
                          hint.isEmpty() ? QStringLiteral("unknown text; the window reads: %1").arg(keys().join(QLatin1String(", ")))
                                         : QStringLiteral("unknown text") + hint);
            ok = false;
        }
    }
    if (!sawGroup) {
        problems->add(shownName, 0, QString(), QStringLiteral("has no %1 group").arg(QLatin1String(kGroup)));
        ok = false;
    }
    return ok;
}
