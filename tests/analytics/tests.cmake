mc_add_test(tst_usageevents SOURCES analytics/tst_usageevents.cpp)
