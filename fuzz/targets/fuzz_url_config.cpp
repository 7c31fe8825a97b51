// url_config.ini of the installation, read by the manager once at start-up, with and
// without the test marker that switches to the "url_test" group. The binding check then
// takes its product id out of the configured URL.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QFile>

#include "FuzzEnvironment.h"
#include "config/CPublicFunction.h"
#include "config/PathConfig.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

namespace {
void parseConfig()
{
    CMessageManager manager;
    manager.ParseConfigUrl();
    CPublicFunction::GetPidByRequestUrl(CMessageManagerTestAccess::checkBindMemberUrl(manager));
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    QFile::remove(PathConfig::GetRequestHeadPath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEnvironment::WriteFile(PathConfig::GetUrlConfigPath(), QByteArray(reinterpret_cast<const char *>(data), int(size)));
    QFile::remove(PathConfig::GetMemberTestPath());
    parseConfig();
    FuzzEnvironment::WriteFile(PathConfig::GetMemberTestPath(), QByteArray());
    parseConfig();
    return 0;
}
