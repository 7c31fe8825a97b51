/*
 * Turns events into single lines of compact JSON on stdout. The analytics and signal variants only
 * build an object and hand it to print, which flushes after each line so that a reader on a pipe
 * gets it at once. Analytics addresses pass through redactedUrl first.
 */
#include "EventPrinter.h"

#include <cstdio>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {
const char kSecretItem[] = "api_secret";
const char kRedacted[] = "REDACTED";
}

void EventPrinter::print(const QJsonObject &event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void EventPrinter::printAnalytics(const QString &url, const QList<QList<QString>> &rows, int n)
{
    QJsonArray jsonRows;
    for (const QList<QString> &row : rows)
        jsonRows.append(QJsonArray::fromStringList(row));
    print(QJsonObject{{QStringLiteral("type"), QStringLiteral("analytics")},
                      {QStringLiteral("url"), redactedUrl(url)},
                      {QStringLiteral("n"), n},
                      {QStringLiteral("rows"), jsonRows}});
}

void EventPrinter::printSignal(const QString &name)
{
    print(QJsonObject{{QStringLiteral("type"), QStringLiteral("signal")}, {QStringLiteral("name"), name}});
}

QString EventPrinter::redactedUrl(const QString &url)
{
    QUrl parsed(url);
    QUrlQuery query(parsed);
    // An address without the item is returned as it came, not rebuilt through QUrl, which could
    // change its encoding.
    if (!query.hasQueryItem(QLatin1String(kSecretItem)))
        return url;
    // Repeated items collapse into one, which moves to the end: "?api_secret=a&x=1" becomes
    // "?x=1&api_secret=REDACTED".
    query.removeAllQueryItems(QLatin1String(kSecretItem));
    query.addQueryItem(QLatin1String(kSecretItem), QLatin1String(kRedacted));
    parsed.setQuery(query);
    return parsed.toString();
}
