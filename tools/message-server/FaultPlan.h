#pragma once

#include <array>

#include <QString>
#include <QStringList>

/// The server's request kinds, each of which can be slowed down or made to fail.
enum class Endpoint { Bind, List, ById, Update, Package, Pictures };
inline constexpr int kEndpointCount = 6;

/// How an endpoint fails: an HTTP error, an error envelope, or a body that is not JSON.
enum class FailMode { None, Http, Code, Garbage };

struct EndpointFault
{
    int delayMs = 0;
    FailMode fail = FailMode::None;
};

/**
 * Slow and failing endpoints, from command-line entries such as "list=3000"
 * (--slow) and "bind", "list=code" or "all=garbage" (--fail).
 */
class FaultPlan
{
public:
    bool addSlow(const QString &entry, QString *error);
    bool addFailure(const QString &entry, QString *error);
    EndpointFault fault(Endpoint endpoint) const;

    static QStringList endpointNames();

private:
    bool endpointsFor(const QString &name, QList<Endpoint> *out, QString *error) const;
    /// "NAME[=VALUE]" of a flag: the endpoints NAME stands for and the value.
    bool parseEntry(const QString &entry, const QString &flag, QList<Endpoint> *endpoints, QString *value,
                    QString *error) const;

    std::array<EndpointFault, kEndpointCount> m_faults{};
};
