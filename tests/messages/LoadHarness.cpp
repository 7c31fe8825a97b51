/*
 * Drives one CMessageManager through real loads against a scripted loopback server and a host work
 * directory, and counts the status signals that mark their end. Setters replace the server's reply
 * for a path, and the next request to it gets the new one. A load notes the signal count, starts
 * LoadMessage and spins the event loop until the count has grown. The state file helpers open the
 * file anew on each call, so tests can prepare it before a manager starts and inspect it
 * afterwards.
 */
#include "LoadHarness.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>

#include "ListReply.h"
#include "config/BuildConfig.h"
#include "config/CPublicFunction.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager.h"

namespace mctest {

namespace {
const char kStateFile[] = "MessageCenter/data/version.ini";
const char kDamagedCopies[] = "version.ini.damaged-*";
const QByteArray kNotBound = R"({"code":500,"message":"not bound"})";

// A file that is missing or cannot be opened gives the same empty array as an empty file, so
// callers cannot tell these apart.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

struct LoadHarness::Private
{
    LoopbackServer server;
    FakeHost host;
    std::unique_ptr<CMessageManager> manager;
    int statusCount = 0;
    QList<bool> unread;
    bool ready = false;
};

LoadHarness::LoadHarness()
    : d(new Private)
{
    // The configuration needs the server's base URL, so it is written only after a successful
    // start; a failure of either step leaves ready false.
    d->ready = d->server.start() && d->host.writeUrlConfig(d->server.baseUrl());
    d->host.setGuest(QLatin1String(kGuest));
    d->server.setReply(FakeHost::kCheckBindPath, ScriptedReply{200, {}, kNotBound});
    setList({});
    setById({});
}

LoadHarness::~LoadHarness()
{
    // The manager goes first, while the server is still running, so its teardown never faces a
    // stopped server.
    destroyManager();
    d->server.stop();
}

bool LoadHarness::isReady() const
{
    return d->ready;
}

LoopbackServer &LoadHarness::server()
{
    return d->server;
}

FakeHost &LoadHarness::host()
{
    return d->host;
}

CMessageManager &LoadHarness::startManager(const QString &language, int registerState)
{
    // A bare reset would construct the new manager while the old one still lives; destroying first
    // keeps two from sharing the work directory.
    destroyManager();
    d->manager.reset(new CMessageManager);
    d->statusCount = 0;
    d->unread.clear();
    // Connected before InitDir, so signals raised during setup count too. With the manager as
    // context, the connections end with it.
    QObject::connect(d->manager.get(), &CMessageManager::signalUpdateStatusChanged, d->manager.get(),
                     [this] { ++d->statusCount; });
    QObject::connect(d->manager.get(), &CMessageManager::signalIsHasUnreadMessage, d->manager.get(),
                     [this](bool allRead) { d->unread.append(allRead); });
    d->manager->InitDir(d->host.workDir());
    d->manager->UpdateLanguage(language);
    d->manager->UpdateRegisterState(registerState);
    return *d->manager;
}

CMessageManager &LoadHarness::manager()
{
    // Made on first use with the default language and register state; a test that needs others
    // calls startManager itself.
    if (!d->manager)
        startManager();
    return *d->manager;
}

void LoadHarness::destroyManager()
{
    d->manager.reset();
}

int LoadHarness::statusCount() const
{
    return d->statusCount;
}

QList<bool> LoadHarness::unreadSignals() const
{
    return d->unread;
}

bool LoadHarness::load(int timeoutMs)
{
    // Taken before LoadMessage, so a signal emitted during that call already counts as the awaited
    // one.
    const int before = statusCount();
    manager().LoadMessage();
    return waitForStatus(before, timeoutMs);
}

bool LoadHarness::waitForStatus(int previousCount, int timeoutMs)
{
    // A count, unlike a flag, needs no clearing between loads: with 2 signals seen before, the
    // wait ends at the third.
    return waitUntil([this, previousCount] { return statusCount() > previousCount; }, timeoutMs);
}

void LoadHarness::setList(const QJsonArray &messages)
{
    d->server.setReply(FakeHost::kMsgPath, ScriptedReply{200, {}, envelope(messages)});
}

void LoadHarness::setById(const QJsonArray &messages)
{
    d->server.setReply(FakeHost::kMsgByIdPath, ScriptedReply{200, {}, envelope(messages)});
}

void LoadHarness::setBound(int memberId)
{
    // For member 42 the plain text is {"is_bind_member":1,"member_id":42}; it is enciphered first
    // and then placed in the envelope as a string.
    const QByteArray answer = QByteArrayLiteral(R"({"is_bind_member":1,"member_id":)") + QByteArray::number(memberId)
        + '}';
    d->server.setReply(FakeHost::kCheckBindPath, ScriptedReply{200, {}, bindEnvelope(encipheredAnswer(answer))});
}

QJsonObject LoadHarness::message(int id, int pushId, const QJsonObject &overrides)
{
    ListReply::Message message;
    message.id = id;
    message.push = pushId;
    message.title = QStringLiteral("title %1").arg(id);
    message.content = QStringLiteral("content %1").arg(id);
    message.effective = 1700000000;
    QJsonObject object = ListReply::element(message);
    // Inserting replaces an existing key and adds an unknown one, so overrides win over the
    // defaults set above.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QByteArray LoadHarness::envelope(const QJsonArray &data)
{
    return ListReply(data).bytes();
}

QByteArray LoadHarness::bindEnvelope(const QString &checkResult)
{
    const QJsonObject root{{QStringLiteral("code"), 200},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("check_result"), checkResult}}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QString LoadHarness::encipheredAnswer(const QByteArray &plainJson)
{
    return CPublicFunction::getEncryptDecryptByte(QString::fromUtf8(plainJson), QLatin1String(BuildConfig::kCipherKey));
}

QString LoadHarness::statePath() const
{
    return QDir(d->host.workDir()).filePath(QLatin1String(kStateFile));
}

QByteArray LoadHarness::stateBytes() const
{
    return fileBytes(statePath());
}

bool LoadHarness::writeStateBytes(const QByteArray &bytes) const
{
    // QFile creates no directories, and the data directory may not exist before a manager has run.
    QDir().mkpath(QFileInfo(statePath()).absolutePath());
    QFile file(statePath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void LoadHarness::writeState(const QString &group, const QString &key, const QVariant &value) const
{
    // The destructor writes pending changes out, so the file holds the value once this returns.
    QSettings settings(statePath(), QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
}

void LoadHarness::writeIds(const QString &group, const QString &key, const QList<int> &ids) const
{
    writeState(group, key, StateFile::IntListValue(ids));
}

void LoadHarness::writeReceived(const QString &group, const QString &language, const QStringList &entries) const
{
    writeState(group, language, entries);
}

QVariant LoadHarness::readState(const QString &group, const QString &key) const
{
    QSettings settings(statePath(), QSettings::IniFormat);
    settings.beginGroup(group);
    return settings.value(key);
}

QList<int> LoadHarness::readIds(const QString &group, const QString &key) const
{
    QSettings settings(statePath(), QSettings::IniFormat);
    settings.beginGroup(group);
    return StateFile::ReadIntList(settings, key);
}

QStringList LoadHarness::readReceived(const QString &group, const QString &language) const
{
    // QSettings stores a one-entry list in INI form as a plain string; toStringList turns it back
    // into a list of one. A missing key gives an empty list.
    return readState(group, language).toStringList();
}

QList<QByteArray> LoadHarness::damagedCopies() const
{
    const QDir dir = QFileInfo(statePath()).dir();
    QList<QByteArray> copies;
    // A copy that cannot be read still adds an empty entry, so the size equals the number of
    // matching files.
    for (const QString &name : dir.entryList({QLatin1String(kDamagedCopies)}, QDir::Files))
        copies << fileBytes(dir.filePath(name));
    return copies;
}

uint LoadHarness::nowSeconds()
{
    return uint(QDateTime::currentSecsSinceEpoch());
}

uint LoadHarness::daysAgo(int days)
{
    // Calendar days keep the local time of day, so across a clock change one day back can be 23 or
    // 25 hours, not 86400 seconds.
    return uint(QDateTime::currentDateTime().addDays(-days).toSecsSinceEpoch());
}

QList<int> sortedIds(const std::vector<STMessageInfo> &messages)
{
    QList<int> ids;
    // Duplicate ids are kept, so a comparison also reveals a message listed twice.
    for (const STMessageInfo &message : messages)
        ids << message.id;
    return sorted(ids);
}

QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

} // namespace mctest
