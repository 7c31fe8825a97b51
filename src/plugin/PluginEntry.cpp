#include "plugin/CMessageManager.h"

// The module is the whole core (src/CMakeLists.txt links it in full); a module target needs
// one source of its own, and this one names the root object that the entry points serve.
extern const QMetaObject *const mcPluginRootMetaObject = &CMessageManager::staticMetaObject;
