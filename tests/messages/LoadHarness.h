#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "FakeHost.h"
#include "LoopbackServer.h"
#include "messages/STMessageInfo.h"

class CMessageManager;

namespace mctest {

/**
 * A host, a message server on 127.0.0.1 and a manager, driven the way a host drives a
 * load: InitDir, language, sign-in state, LoadMessage, then waiting for the status signal.
 *
 * The binding check answers "not bound" (code 500) and the list and fetch by id answer
 * empty lists until a test scripts them. The manager can be destroyed and made again on
 * the same work directory, which is how a restart of the host looks to the plug-in.
 */
class LoadHarness
{
public:
    static constexpr int kLoadTimeoutMs = 15000;
    static constexpr char kLanguage[] = "English";
    static constexpr char kGuest[] = "g-1";

    LoadHarness();
    ~LoadHarness();

    LoadHarness(const LoadHarness &) = delete;
    LoadHarness &operator=(const LoadHarness &) = delete;

    /// False when the server did not start or the configuration could not be written.
    bool isReady() const;
    LoopbackServer &server();
    FakeHost &host();

    /// Creates the manager and gives it what a host gives before LoadMessage.
    CMessageManager &startManager(const QString &language = QLatin1String(kLanguage), int registerState = 0);
    CMessageManager &manager();
    void destroyManager();
    /// signalUpdateStatusChanged seen since the manager was made.
    int statusCount() const;
    /// signalIsHasUnreadMessage arguments since the manager was made.
    QList<bool> unreadSignals() const;

    /// LoadMessage, then waits for the next status signal; false on time-out.
    bool load(int timeoutMs = kLoadTimeoutMs);
    /// Waits for the next status signal of a load that is already running.
    bool waitForStatus(int previousCount, int timeoutMs = kLoadTimeoutMs);

    // The list reply, the fetch-by-id reply and the binding answer.
    void setList(const QJsonArray &messages);
    void setById(const QJsonArray &messages);
    void setBound(int memberId);

    static QJsonObject message(int id, int pushId, const QJsonObject &overrides = {});
    static QByteArray envelope(const QJsonArray &data);
    static QByteArray bindEnvelope(const QString &checkResult);
    /// The binding answer enciphered with the build's key, as the server sends it.
    static QString encipheredAnswer(const QByteArray &plainJson);

    // The state file, through Qt's settings layer.
    QString statePath() const;
    QByteArray stateBytes() const;
    bool writeStateBytes(const QByteArray &bytes) const;
    void writeState(const QString &group, const QString &key, const QVariant &value) const;
    void writeIds(const QString &group, const QString &key, const QList<int> &ids) const;
    void writeReceived(const QString &group, const QString &language, const QStringList &entries) const;
    QVariant readState(const QString &group, const QString &key) const;
    QList<int> readIds(const QString &group, const QString &key) const;
    QStringList readReceived(const QString &group, const QString &language = QLatin1String(kLanguage)) const;
    /// The bytes of each copy the plug-in moved aside as "version.ini.damaged-*".
    QList<QByteArray> damagedCopies() const;

    /// Unix seconds, now and shifted by whole local calendar days.
    static uint nowSeconds();
    static uint daysAgo(int days);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/// The records' ids in ascending order.
QList<int> sortedIds(const std::vector<STMessageInfo> &messages);
/// The ids in ascending order.
QList<int> sorted(QList<int> ids);

/// Waits, spinning the event loop, until the predicate holds; false on time-out.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs);

} // namespace mctest
