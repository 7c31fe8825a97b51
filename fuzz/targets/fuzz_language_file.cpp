// A language file of the installation, read by the message window for its texts.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QLabel>
#include <QPoint>

#include "FuzzEnvironment.h"
#include "config/PathConfig.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CStyleWidgetTitle.h"

namespace {
const char kLanguage[] = "Fuzzish";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Widgets);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One window for the run: building one per input would only measure widget set-up.
    static CAdvPushDialog *const dialog = new CAdvPushDialog(nullptr, QPoint(), nullptr);
    const QString path = PathConfig::GetLanguageConfigPath() + QLatin1String(kLanguage) + QLatin1String(".ini");
    FuzzEnvironment::WriteFile(path, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    dialog->setupUiText(QLatin1String(kLanguage));
    // The texts are laid out when shown; a size hint lays them out without a screen.
    dialog->ui().m_pLabelEmptyText->sizeHint();
    dialog->ui().m_pTitleBar->sizeHint();
    return 0;
}
