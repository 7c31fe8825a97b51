/*
 * Formats usage events as plain text items; empty optional values leave out their item, so a row
 * has two to four entries.
 */
#include "analytics/UsageEventRow.h"

#include <QDateTime>

namespace {
const char kCategory[] = "mc_list";
const char kLabelDateFormat[] = "yyyy/MM/dd";
}

QList<QString> UsageEventRow::Build(const QString &label, const QString &action, const QString &module)
{
    // Plain concatenation: a "%1" inside a value must stay as it is.
    QList<QString> row;
    row << QLatin1String("ea=") + QLatin1String(kCategory) << QLatin1String("event_action=") + action;
    if (!label.isEmpty())
        row << QLatin1String("el=") + label;
    if (!module.isEmpty())
        row << QLatin1String("module=") + module;
    return row;
}

QString UsageEventRow::MessageLabel(const QString &title, uint pushDate)
{
    // The date is in the machine's local time zone, so one push time can give different labels on
    // two machines.
    return title + QLatin1Char('_') + QDateTime::fromSecsSinceEpoch(pushDate).toString(QLatin1String(kLabelDateFormat));
}
