// Member/testEx.ini of the installation: raw headers that the manager adds to every
// message server request.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QNetworkRequest>

#include "FuzzEnvironment.h"
#include "config/PathConfig.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"
#include "server/ServerRequest.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    // Done once per run, so that a URL or member test file left on disk does not mix with the
    // headers under test; each input rewrites only the header file.
    QFile::remove(PathConfig::GetUrlConfigPath());
    QFile::remove(PathConfig::GetMemberTestPath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEnvironment::WriteFile(PathConfig::GetRequestHeadPath(), QByteArray(reinterpret_cast<const char *>(data), int(size)));
    // Built after the file is written and anew for each input, so no headers carry over from the
    // previous one.
    CMessageManager manager;
    manager.ParseConfigUrl();
    QNetworkRequest request;
    // The request is only filled in, never sent.
    ServerRequest::ApplyRawHeaders(request, CMessageManagerTestAccess::requestHeaders(manager));
    return 0;
}
