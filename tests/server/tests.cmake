mc_add_test(tst_requests SOURCES server/tst_requests.cpp LIBS mcloadharness)
mc_add_test(tst_memberidentity SOURCES server/tst_memberidentity.cpp LIBS mcloadharness)
mc_add_test(tst_loadlifetime SOURCES server/tst_loadlifetime.cpp LIBS mcloadharness)
# Each spans the 30 s transfer time-out once; apart, ctest runs them side by side.
mc_add_test(tst_listtimeout SOURCES server/tst_listtimeout.cpp LIBS mcloadharness TIMEOUT 120)
mc_add_test(tst_fetchtimeout SOURCES server/tst_fetchtimeout.cpp LIBS mcloadharness TIMEOUT 120)
set_tests_properties(tst_requests tst_memberidentity tst_loadlifetime tst_listtimeout tst_fetchtimeout PROPERTIES LABELS load)
