/*
 * Turns --slow and --fail entries into one delay and one failure mode per endpoint, which the
 * server looks up for a request. Both add functions split the entry at its first "=", resolve the
 * name to one endpoint or to all six, check the value and only then store it, so a refused entry
 * changes nothing. Later entries overwrite earlier ones: "all=garbage" followed by "list=code"
 * leaves the list on code and the rest on garbage.
 */
#include "FaultPlan.h"

#include <QList>

namespace {
const char kAll[] = "all";
// The order must be that of Endpoint, because a name's index here is cast to the enum.
const char *const kNames[kEndpointCount] = {"bind", "list", "by-id", "update", "package", "pictures"};
constexpr int kMaxDelayMs = 600000;

bool splitEntry(const QString &entry, QString *name, QString *value)
{
    // "list=3000" gives "list" and "3000"; "bind" and "bind=" both give an empty value, and "=5"
    // is refused for its empty name.
    const int eq = entry.indexOf(QLatin1Char('='));
    *name = (eq < 0 ? entry : entry.left(eq)).trimmed();
    *value = eq < 0 ? QString() : entry.mid(eq + 1).trimmed();
    return !name->isEmpty();
}
}

QStringList FaultPlan::endpointNames()
{
    QStringList names;
    for (const char *name : kNames)
        names.append(QLatin1String(name));
    return names;
}

bool FaultPlan::endpointsFor(const QString &name, QList<Endpoint> *out, QString *error) const
{
    if (name == QLatin1String(kAll)) {
        for (int i = 0; i < kEndpointCount; ++i)
            out->append(Endpoint(i));
        return true;
    }
    const int index = endpointNames().indexOf(name);
    if (index < 0) {
        *error = QStringLiteral("unknown endpoint '%1' (one of %2, all)").arg(name, endpointNames().join(QLatin1String(", ")));
        return false;
    }
    out->append(Endpoint(index));
    return true;
}

bool FaultPlan::parseEntry(const QString &entry, const QString &flag, QList<Endpoint> *endpoints, QString *value,
                           QString *error) const
{
    QString name;
    if (!splitEntry(entry, &name, value)) {
        *error = QStringLiteral("empty %1 value").arg(flag);
        return false;
    }
    return endpointsFor(name, endpoints, error);
}

bool FaultPlan::addSlow(const QString &entry, QString *error)
{
    QString value;
    QList<Endpoint> endpoints;
    if (!parseEntry(entry, QStringLiteral("--slow"), &endpoints, &value, error))
        return false;
    bool ok = false;
    const int delay = value.toInt(&ok);
    // An entry without a value also ends here, since an empty string is not a number.
    if (!ok || delay < 0 || delay > kMaxDelayMs) {
        *error = QStringLiteral("--slow %1: give the delay in milliseconds, 0 to %2, e.g. list=3000").arg(entry).arg(kMaxDelayMs);
        return false;
    }
    for (Endpoint endpoint : endpoints)
        m_faults[int(endpoint)].delayMs = delay;
    return true;
}

bool FaultPlan::addFailure(const QString &entry, QString *error)
{
    QString value;
    QList<Endpoint> endpoints;
    if (!parseEntry(entry, QStringLiteral("--fail"), &endpoints, &value, error))
        return false;
    // Stays Http for an empty value, so "bind" means the same as "bind=http".
    FailMode mode = FailMode::Http;
    if (value == QLatin1String("code"))
        mode = FailMode::Code;
    else if (value == QLatin1String("garbage"))
        mode = FailMode::Garbage;
    else if (!value.isEmpty() && value != QLatin1String("http")) {
        *error = QStringLiteral("--fail %1: the mode is http, code or garbage").arg(entry);
        return false;
    }
    for (Endpoint endpoint : endpoints)
        m_faults[int(endpoint)].fail = mode;
    return true;
}

EndpointFault FaultPlan::fault(Endpoint endpoint) const
{
    return m_faults[int(endpoint)];
}
