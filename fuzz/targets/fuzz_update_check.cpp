// The update check reply, handled by the manager's updater as in a real start: parsed,
// its version held against the recorded one, and a newer offer handed to the install
// thread. The reply comes from a data: URL through a real network access manager; the
// package address in it is fuzzed too, so every connection goes to a dead loopback proxy.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QDir>
#include <QNetworkAccessManager>

#include "FuzzEnvironment.h"
#include "config/PathConfig.h"
#include "plugin/CMessageManager.h"
#include "update/CPackageFolder.h"
#include "update/CPluginInstaller.h"
#include "update/CPluginUpdater_p.h"

namespace {
const char kDataUrlPrefix[] = "data:application/json;base64,";
const char kRecordedVersion[] = "3.8.9";
constexpr int kCheckWaitMs = 5000;
constexpr int kInstallWaitMs = 15000;

// Drops what an install left: version folders, and packages named after each version tried.
void resetDataDir()
{
    QDir(PathConfig::GetDownloadPath()).removeRecursively();
    QDir(CPackageFolder::Path()).removeRecursively();
    FuzzEnvironment::WriteFile(PathConfig::GetVersionConfigPath(),
                               QByteArray("[plugin]\nlast_checked=") + kRecordedVersion + '\n');
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    FuzzEnvironment::BlockNetwork();
    // Points the plug-in's work path at the fuzz folder.
    FuzzEnvironment::WorkDir();
    resetDataDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QNetworkAccessManager network;
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));

    CMessageManager manager;
    // Without a network access manager this only makes the updater; the check goes below.
    manager.StartPluginUpdate();
    CPluginUpdater *updater = manager.findChild<CPluginUpdater *>();
    if (!updater)
        qFatal("fuzz_update_check: the manager made no updater");
    // A key of its own, so that an offer goes on to the download as in a signed build.
    CPluginInstaller::Options options;
    options.trustedKey = QLatin1String(FuzzEnvironment::kPackageTestKey);
    CPluginUpdaterTestAccess::SetInstallOptions(*updater, options);

    bool checked = false;
    bool installStarted = false;
    bool installEnded = false;
    QObject::connect(updater, &CPluginUpdater::signalCheckFinished, updater, [&](CPluginUpdater::CheckOutcome outcome) {
        checked = true;
        installStarted = outcome == CPluginUpdater::CheckOutcome::Offered;
    });
    QObject::connect(updater, &CPluginUpdater::signalInstallFinished, updater,
                     [&](CPluginInstaller::Outcome) { installEnded = true; });
    updater->StartCheck(&network, QLatin1String(kDataUrlPrefix) + QString::fromLatin1(body.toBase64()));
    if (!FuzzEnvironment::SpinUntil([&checked] { return checked; }, kCheckWaitMs))
        qFatal("fuzz_update_check: the check reply never finished");
    if (installStarted) {
        if (!FuzzEnvironment::SpinUntil([&installEnded] { return installEnded; }, kInstallWaitMs))
            qFatal("fuzz_update_check: the install thread never ended");
        resetDataDir();
    }
    return 0;
}
