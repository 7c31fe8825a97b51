#pragma once

#include <QList>
#include <QString>

/// One usage event as the host's analytics callback takes it: "key=value" texts.
class UsageEventRow
{
public:
    UsageEventRow() = delete;

    /// ea=mc_list, event_action=<action>, then el=<label> and module=<module> when not empty.
    static QList<QString> Build(const QString &label, const QString &action, const QString &module);
    /// The label of a message event: "<title>_<yyyy/MM/dd of the effective time>".
    static QString MessageLabel(const QString &title, uint pushDate);
};
