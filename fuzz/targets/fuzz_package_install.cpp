// An update package as the install thread meets it: downloaded from a loopback server,
// streamed into the package folder, opened as a zip archive, its first library checked
// against the archive's directory and its signature against a fixed test key, then
// installed into the version folder, the previous version moved aside and recorded.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QDebug>
#include <QDir>

#include "FuzzEnvironment.h"
#include "LoopbackServer.h"
#include "config/PathConfig.h"
#include "update/CPackageFolder.h"
#include "update/CPluginInstaller.h"

namespace {
const char kVersion[] = "3.9.0";
const char kPreviousVersion[] = "3.8.9";
const char kPackagePath[] = "/package.zip";

mctest::LoopbackServer &server()
{
    static mctest::LoopbackServer instance;
    return instance;
}

// The layout an earlier install leaves: its folder, and its version recorded.
void resetDataDir()
{
    QDir(PathConfig::GetDownloadPath()).removeRecursively();
    QDir().mkpath(PathConfig::GetDownloadPath() + QLatin1String(kPreviousVersion));
    FuzzEnvironment::WriteFile(PathConfig::GetVersionConfigPath(),
                               QByteArray("[plugin]\nlast_checked=") + kPreviousVersion + '\n');
}

CPluginInstaller::Job job(const QString &url)
{
    CPluginInstaller::Job job;
    job.url = url;
    job.version = QLatin1String(kVersion);
    job.packageFolder = CPackageFolder::Path();
    job.dataDir = PathConfig::GetDownloadPath();
    job.versionConfigPath = PathConfig::GetVersionConfigPath();
    job.stateStore = FuzzEnvironment::StateStore();
    return job;
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    // Nothing steers the address: the package always comes from our own loopback server.
    // Points the plug-in's work path at the fuzz folder.
    FuzzEnvironment::WorkDir();
    // Millions of requests: none is kept.
    server().setRecording(false);
    if (!server().start())
        qFatal("fuzz_package_install: the loopback server did not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray package(reinterpret_cast<const char *>(data), int(size));
    server().setReply(kPackagePath, mctest::ScriptedReply{200, {}, package});
    resetDataDir();
    CPluginInstaller::Options options;
    options.trustedKey = QLatin1String(FuzzEnvironment::kPackageTestKey);
    const CPluginInstaller::Outcome outcome =
        CPluginInstaller(job(server().baseUrl() + QLatin1String(kPackagePath)), options).Run();
    // Shown with MC_FUZZ_LOG=1: tells whether a seed still reaches the end of the install.
    qInfo() << "install:" << outcome;
    return 0;
}
