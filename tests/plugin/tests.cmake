# Loads the built module the way a host does; it must not link the core itself.
mc_add_test(tst_pluginloader SOURCES plugin/tst_pluginloader.cpp NO_CORE)
target_compile_definitions(tst_pluginloader PRIVATE MC_PLUGIN_FILE="$<TARGET_FILE:RQMessageCenter>")
add_dependencies(tst_pluginloader RQMessageCenter)

mc_add_test(tst_manager SOURCES plugin/tst_manager.cpp LIBS mcloadharness)
mc_add_test(tst_loadwait SOURCES plugin/tst_loadwait.cpp)
mc_add_test(tst_diagnosticlog SOURCES plugin/tst_diagnosticlog.cpp LIBS mcloadharness)
set_tests_properties(tst_manager tst_loadwait tst_diagnosticlog PROPERTIES LABELS load)
