#pragma once

#include <QList>
#include <QString>

class QJsonObject;

/// Writes the host's events to stdout, one compact JSON object per line, for people and scripts.
class EventPrinter
{
public:
    static void print(const QJsonObject &event);
    /// One analytics callback call: {"type":"analytics","url":...,"n":...,"rows":[[...]]}.
    static void printAnalytics(const QString &url, const QList<QList<QString>> &rows, int n);
    static void printSignal(const QString &name);
    /// The address with the value of its api_secret item blanked, so that no secret lands in logs.
    static QString redactedUrl(const QString &url);
};
