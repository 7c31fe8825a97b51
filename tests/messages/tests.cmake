# A host, a loopback server and a manager driving whole loads; shared by the load tests.
add_library(mcloadharness STATIC messages/LoadHarness.h messages/LoadHarness.cpp messages/WriterGate.h
            messages/WriterGate.cpp)
target_include_directories(mcloadharness PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/messages)
target_link_libraries(mcloadharness PUBLIC mccore mctestsupport Qt5::Test)

mc_add_test(tst_statefile SOURCES messages/tst_statefile.cpp LIBS mcloadharness)
mc_add_test(tst_load SOURCES messages/tst_load.cpp LIBS mcloadharness)
mc_add_test(tst_badinput SOURCES messages/tst_badinput.cpp LIBS mcloadharness)
mc_add_test(tst_readstate SOURCES messages/tst_readstate.cpp LIBS mcloadharness)
mc_add_test(tst_autopopup SOURCES messages/tst_autopopup.cpp LIBS mcloadharness)
mc_add_test(tst_statewriter SOURCES messages/tst_statewriter.cpp LIBS mcloadharness)
mc_add_test(tst_identitychange SOURCES messages/tst_identitychange.cpp LIBS mcloadharness)
mc_add_test(tst_statestore SOURCES messages/tst_statestore.cpp LIBS mcloadharness)
# The load tests; the sanitizer presets run them with the "install" tests, as -L 'load|install' does.
set_tests_properties(tst_statefile tst_load tst_badinput tst_readstate tst_autopopup tst_statewriter tst_identitychange tst_statestore PROPERTIES LABELS load)
