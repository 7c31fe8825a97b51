mc_add_test(tst_requests SOURCES server/tst_requests.cpp LIBS mcloadharness)
mc_add_test(tst_memberidentity SOURCES server/tst_memberidentity.cpp LIBS mcloadharness)
mc_add_test(tst_loadlifetime SOURCES server/tst_loadlifetime.cpp LIBS mcloadharness)
mc_add_test(tst_exactcap SOURCES server/tst_exactcap.cpp LIBS mcloadharness)
# Each spans the 30 s transfer time-out once; apart, ctest runs them side by side.
mc_add_test(tst_listtimeout SOURCES server/tst_listtimeout.cpp LIBS mcloadharness TIMEOUT 120)
mc_add_test(tst_fetchtimeout SOURCES server/tst_fetchtimeout.cpp LIBS mcloadharness TIMEOUT 120)
set_tests_properties(tst_requests tst_memberidentity tst_loadlifetime tst_exactcap tst_listtimeout tst_fetchtimeout PROPERTIES LABELS load)
# A host that quits without deleting the instance; beside tst_loadlifetime, so that it
# finds the installation that test lays out. It loads the module and links no core.
add_executable(mc_quithost server/QuitHost.cpp)
target_link_libraries(mc_quithost PRIVATE Qt5::Widgets)
target_include_directories(mc_quithost PRIVATE ${CMAKE_BINARY_DIR}/generated)
set_target_properties(mc_quithost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MC_TESTBIN_DIR}/tst_loadlifetime/MacOS)
add_dependencies(tst_loadlifetime mc_quithost RQMessageCenter)
target_compile_definitions(tst_loadlifetime PRIVATE MC_PLUGIN_FILE="$<TARGET_FILE:RQMessageCenter>"
                           MC_QUIT_HOST="$<TARGET_FILE:mc_quithost>")
# The plug-in's own HTTP client against a raw server, TLS included.
find_package(ZLIB REQUIRED)
mc_add_test(tst_sockethttp SOURCES server/tst_sockethttp.cpp LIBS ZLIB::ZLIB)
target_compile_definitions(tst_sockethttp PRIVATE MC_TLS_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/server/tls")
set_tests_properties(tst_sockethttp PROPERTIES LABELS load)
