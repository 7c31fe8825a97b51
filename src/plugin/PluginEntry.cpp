#include "plugin/CMessageManager.h"

// The plug-in module's only code of its own: referring to the manager's meta-object pulls
// the manager, with the exported instance and metadata entry points, out of the core.
extern const QMetaObject *const mcPluginRootMetaObject = &CMessageManager::staticMetaObject;
