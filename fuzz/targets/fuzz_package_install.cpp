// An update package as the install thread meets it: downloaded (from a local file here),
// written to the package folder, opened as a zip archive, its first library checked
// against the archive's directory and its signature against a fixed test key, then
// installed into the version folder, the previous version moved aside and recorded.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QUrl>

#include "FuzzEnvironment.h"
#include "config/PathConfig.h"
#include "update/CPluginInstaller.h"

namespace {
// Public half of the fuzz-only key pair in fuzz/keys; it signs the seed packages.
const char kTestKey[] = "RWSd17j9paVgNmZjYg0OyDAL6GuIT1u4Yx6X/jkSPsZnyxvvQRjNqssP";
const char kVersion[] = "3.9.0";
const char kPreviousVersion[] = "3.8.9";
constexpr int kDownloadTimeoutMs = 10000;

// The layout an earlier install leaves: its folder, and its version recorded.
void resetDataDir()
{
    QDir(PathConfig::GetDownloadPath()).removeRecursively();
    QDir().mkpath(PathConfig::GetDownloadPath() + QLatin1String(kPreviousVersion));
    FuzzEnvironment::WriteFile(PathConfig::GetVersionConfigPath(),
                               QByteArray("[plugin]\nlast_checked=") + kPreviousVersion + '\n');
}

CPluginInstaller::Job job(const QString &packageSource)
{
    CPluginInstaller::Job job;
    job.url = QUrl::fromLocalFile(packageSource).toString();
    job.version = QLatin1String(kVersion);
    job.packagePath = FuzzEnvironment::WorkDir() + QLatin1String("tmp/mc/") + QCoreApplication::applicationName()
        + QLatin1String("/mc_") + QLatin1String(kVersion) + QLatin1String(".zip");
    job.dataDir = PathConfig::GetDownloadPath();
    job.versionConfigPath = PathConfig::GetVersionConfigPath();
    return job;
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    FuzzEnvironment::BlockNetwork();
    // Points the plug-in's work path at the fuzz folder.
    FuzzEnvironment::WorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString source = FuzzEnvironment::WorkDir() + QLatin1String("in/package.zip");
    FuzzEnvironment::WriteFile(source, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    resetDataDir();
    CPluginInstaller::Options options;
    options.trustedKey = QLatin1String(kTestKey);
    options.timeoutMs = kDownloadTimeoutMs;
    options.idleTimeoutMs = kDownloadTimeoutMs;
    const bool installed = CPluginInstaller(job(source), options).Run();
    // Shown with MC_FUZZ_LOG=1: tells whether a seed still reaches the end of the install.
    qInfo() << "installed:" << installed;
    return 0;
}
