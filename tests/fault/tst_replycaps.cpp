#include <algorithm>
#include <functional>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "FaultSupport.h"
#include "LoadHarness.h"
#include "PackageFactory.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"
#include "server/BoundedReply_p.h"
#include "update/CPackageFolder.h"
#include "update/CPluginUpdater_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ScriptedReply;
using Kind = BoundedReply::Kind;
using Limits = BoundedReply::Limits;

namespace {

enum class Feed { Endless, Trickle };

constexpr qint64 kCap = 8 * mctest::kMiB;
// What a reader may hold for a reply of unknown length: its buffer grows by doubling, and
// the allocator keeps the steps it grew through. An unbounded reader passes it within a
// few milliseconds of an endless reply.
constexpr qint64 kResidentBound = 6 * kCap + 16 * mctest::kMiB;
// Far beyond the waits below, so that a transfer that ends did so on the cap or the idle bound.
constexpr int kLongMs = 120000;
constexpr int kIdleMs = 150;
constexpr int kTrickleIntervalMs = 400;
constexpr int kWaitMs = 20000;
const char kPackagePath[] = "/pkg/mc.zip";
const char kPicturePath[] = "/img/endless.png";
const char kVersion[] = "3.9.0";

// Endless feeds go as fast as loopback takes them, for a POST as for a GET.
ScriptedReply feedOf(Feed feed, const QByteArray &contentType)
{
    const QByteArray piece(64 * 1024, 'x');
    if (feed == Feed::Trickle)
        return ScriptedReply::trickle(piece, kTrickleIntervalMs, contentType);
    return ScriptedReply::endlessChunks(piece, contentType);
}

QByteArray pathOf(Kind kind)
{
    switch (kind) {
    case Kind::List:
        return FakeHost::kMsgPath;
    case Kind::FetchById:
        return FakeHost::kMsgByIdPath;
    case Kind::BindCheck:
        return FakeHost::kCheckBindPath;
    case Kind::UpdateCheck:
        return FakeHost::kUpdatePath;
    case Kind::Picture:
        return kPicturePath;
    case Kind::Package:
        return kPackagePath;
    }
    return {};
}

QByteArray offerOf(const QString &packageUrl)
{
    const QJsonObject data{{QStringLiteral("ver"), QLatin1String(kVersion)}, {QStringLiteral("url"), packageUrl}};
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 1}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

/// Waits until done() holds, failing early once the process has grown past the bound:
/// an uncapped reader would otherwise run the machine out of memory.
class GrowthWatch
{
public:
    explicit GrowthWatch(qint64 bound)
        : m_bound(bound)
    {
        mctest::releaseFreedMemory();
        m_before = mctest::residentBytes();
        m_peakReset = mctest::resetPeakResident();
    }

    bool waitFor(const std::function<bool()> &done, const std::function<void()> &sample = {})
    {
        return mctest::waitUntil([&] {
            if (sample)
                sample();
            m_grewPast = m_grewPast || growth(mctest::residentBytes()) > m_bound;
            return m_grewPast || done();
        }, kWaitMs) && !m_grewPast;
    }

    /// Growth at the peak; 0 where it cannot be measured.
    qint64 peakGrowth() const
    {
        if (mctest::underSanitizer() || !m_peakReset)
            return 0;
        return growth(mctest::peakResidentBytes());
    }

private:
    qint64 growth(qint64 resident) const { return mctest::underSanitizer() ? 0 : resident - m_before; }

    qint64 m_bound;
    qint64 m_before = 0;
    bool m_peakReset = false;
    bool m_grewPast = false;
};

} // namespace

Q_DECLARE_METATYPE(Feed)
Q_DECLARE_METATYPE(BoundedReply::Kind)

class tst_ReplyCaps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void boundedReply_data();
    void boundedReply();

private:
    bool runList(LoadHarness &h, GrowthWatch &watch);
    bool runFetchById(LoadHarness &h, GrowthWatch &watch);
    bool runBindCheck(LoadHarness &h, GrowthWatch &watch);
    bool runUpdateCheck(LoadHarness &h, GrowthWatch &watch);
    bool runPackage(LoadHarness &h, GrowthWatch &watch, qint64 *largestPackage);
    bool runPicture(LoadHarness &h, GrowthWatch &watch, BoundedReply::End *end);

    PackageFactory m_factory;
};

void tst_ReplyCaps::initTestCase()
{
    QVERIFY(m_factory.Init());
}

void tst_ReplyCaps::cleanup()
{
    BoundedReplyLimits::Reset();
}

void tst_ReplyCaps::boundedReply_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Feed>("feed");

    const std::pair<const char *, Kind> kinds[] = {
        {"list", Kind::List},           {"fetch by id", Kind::FetchById}, {"binding check", Kind::BindCheck},
        {"update check", Kind::UpdateCheck}, {"package", Kind::Package},  {"picture", Kind::Picture}};
    for (const auto &kind : kinds) {
        QTest::addRow("%s, endless", kind.first) << kind.second << Feed::Endless;
        QTest::addRow("%s, trickle", kind.first) << kind.second << Feed::Trickle;
    }
}

// Every reply the plug-in reads ends at its cap, however fast the server sends, and
// after its idle bound when the server goes quiet between bytes; the reader never holds
// much more than the cap, and the package on disk never grows past it.
void tst_ReplyCaps::boundedReply()
{
    QFETCH(Kind, kind);
    QFETCH(Feed, feed);
    BoundedReplyLimits::Override(kind, Limits{kCap, feed == Feed::Trickle ? kIdleMs : kLongMs, kLongMs});

    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const auto restoreCache = qScopeGuard([&previousCache] { qputenv("XDG_CACHE_HOME", previousCache); });

    LoadHarness h;
    QVERIFY(h.isReady());
    const QByteArray contentType = kind == Kind::Package ? "application/zip"
        : kind == Kind::Picture                          ? "image/png"
                                                         : "application/json";
    const QByteArray path = pathOf(kind);
    h.server().setReply(path, feedOf(feed, contentType));

    QElapsedTimer clock;
    clock.start();
    const qint64 bound = kResidentBound;
    GrowthWatch watch(bound);
    qint64 largestPackage = 0;
    BoundedReply::End end = BoundedReply::End::Running;
    bool ended = false;
    switch (kind) {
    case Kind::List:
        ended = runList(h, watch);
        break;
    case Kind::FetchById:
        ended = runFetchById(h, watch);
        break;
    case Kind::BindCheck:
        ended = runBindCheck(h, watch);
        break;
    case Kind::UpdateCheck:
        ended = runUpdateCheck(h, watch);
        break;
    case Kind::Package:
        ended = runPackage(h, watch, &largestPackage);
        break;
    case Kind::Picture:
        ended = runPicture(h, watch, &end);
        break;
    }
    const qint64 elapsed = clock.elapsed();
    qInfo("ended after %lld ms, peak growth %lld MiB, largest package %lld MiB", elapsed,
          watch.peakGrowth() / mctest::kMiB, largestPackage / mctest::kMiB);
    QVERIFY(ended);
    QVERIFY(h.server().requestCount(path) >= 1);
    QVERIFY(watch.peakGrowth() < bound);
    QVERIFY(largestPackage <= kCap);
    if (kind == Kind::Picture)
        QCOMPARE(end, feed == Feed::Endless ? BoundedReply::End::TooLarge : BoundedReply::End::Idle);
}

// The load fails and the list before stays.
bool tst_ReplyCaps::runList(LoadHarness &h, GrowthWatch &watch)
{
    CMessageManager &manager = h.startManager();
    const int before = h.statusCount();
    manager.LoadMessage();
    return watch.waitFor([&] { return h.statusCount() > before; }) && manager.loadState() == 2;
}

// The load goes on with the fresh messages only.
bool tst_ReplyCaps::runFetchById(LoadHarness &h, GrowthWatch &watch)
{
    h.writeReceived(QStringLiteral("receivedMsg_noMember"), QLatin1String(LoadHarness::kLanguage),
                    {QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1))});
    h.setList({LoadHarness::message(2, 20)});
    CMessageManager &manager = h.startManager();
    const int before = h.statusCount();
    manager.LoadMessage();
    return watch.waitFor([&] { return h.statusCount() > before; }) && manager.loadState() == 1
        && mctest::sortedIds(manager.messages()) == QList<int>{2};
}

// The guest counts as bound to no one, and the load goes on.
bool tst_ReplyCaps::runBindCheck(LoadHarness &h, GrowthWatch &watch)
{
    h.setList({LoadHarness::message(2, 20)});
    CMessageManager &manager = h.startManager();
    const int before = h.statusCount();
    manager.LoadMessage();
    return watch.waitFor([&] { return h.statusCount() > before; })
        && CMessageManagerTestAccess::bindMemberId(manager) == -1 && manager.loadState() == 1;
}

bool tst_ReplyCaps::runUpdateCheck(LoadHarness &h, GrowthWatch &watch)
{
    CPluginUpdater *updater = h.startManager().findChild<CPluginUpdater *>();
    if (!updater)
        return false;
    QSignalSpy checked(updater, &CPluginUpdater::signalCheckFinished);
    return watch.waitFor([&] { return checked.count() == 1; })
        && checked.at(0).at(0).value<CPluginUpdater::CheckOutcome>() == CPluginUpdater::CheckOutcome::NetworkFailed;
}

// Drained to disk as it arrives: the file is sampled while the download runs.
bool tst_ReplyCaps::runPackage(LoadHarness &h, GrowthWatch &watch, qint64 *largestPackage)
{
    h.server().setReply(FakeHost::kUpdatePath,
                        ScriptedReply{200, {}, offerOf(h.server().baseUrl() + QLatin1String(kPackagePath))});
    CPluginUpdater *updater = h.startManager().findChild<CPluginUpdater *>();
    if (!updater)
        return false;
    CPluginInstaller::Options options;
    options.trustedKey = m_factory.TrustedKey();
    CPluginUpdaterTestAccess::SetInstallOptions(*updater, options);
    QSignalSpy finished(updater, &CPluginUpdater::signalInstallFinished);
    const QString packageFile = CPackageFolder::PackagePath(CPackageFolder::Path(), QLatin1String(kVersion));
    // A package past the cap ends the wait at once: an unbounded download fills the disk.
    const bool ended = watch.waitFor([&] { return finished.count() == 1 || *largestPackage > kCap; },
                                     [&] { *largestPackage = std::max(*largestPackage, QFileInfo(packageFile).size()); });
    return ended && !QFileInfo::exists(packageFile)
        && finished.at(0).at(0).value<CPluginInstaller::Outcome>() != CPluginInstaller::Outcome::Installed;
}

// The window's downloads go through the host's thread and the shared network access manager.
bool tst_ReplyCaps::runPicture(LoadHarness &h, GrowthWatch &watch, BoundedReply::End *end)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(h.server().baseUrl() + QLatin1String(kPicturePath))));
    const auto release = qScopeGuard([reply] { reply->deleteLater(); });
    BoundedReply *bounded = new BoundedReply(reply, Kind::Picture);
    const bool ended = watch.waitFor([&] { return bounded->end() != BoundedReply::End::Running; });
    *end = bounded->end();
    return ended && bounded->takeBody().isEmpty();
}

QTEST_MAIN(tst_ReplyCaps)
#include "tst_replycaps.moc"
