# Faults from outside: broken and hostile replies, a file system that refuses writes,
# the host destroying the manager at every stage, and a long soak.
find_package(Threads REQUIRED)
add_library(mcfaultsupport STATIC
  fault/ResetServer.h fault/ResetServer.cpp
  fault/FaultSupport.h fault/FaultSupport.cpp
  fault/FileSizeLimit.h fault/FileSizeLimit.cpp
  fault/FrozenFolder.h fault/FrozenFolder.cpp)
target_include_directories(mcfaultsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fault)
target_link_libraries(mcfaultsupport PUBLIC mctestsupport Qt5::Core Threads::Threads)

mc_add_test(tst_faultreplies SOURCES fault/tst_faultreplies.cpp LIBS mcloadharness mcfaultsupport)
set_tests_properties(tst_faultreplies PROPERTIES LABELS load)
mc_add_test(tst_faultfiles SOURCES fault/tst_faultfiles.cpp LIBS mcloadharness mcfaultsupport)
mc_add_test(tst_slowreply SOURCES fault/tst_slowreply.cpp LIBS mcloadharness)
set_tests_properties(tst_faultfiles tst_slowreply PROPERTIES LABELS load)
if(NOT APPLE)
  mc_add_test(tst_faultlifetime SOURCES fault/tst_faultlifetime.cpp update/PackageFactory.h update/PackageFactory.cpp
              LIBS mcloadharness)
  target_include_directories(tst_faultlifetime PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/update)
  target_compile_definitions(tst_faultlifetime PRIVATE MC_UPDATE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/update")
  set_tests_properties(tst_faultlifetime PROPERTIES LABELS load)
  # Every reply kind against an endless and a trickling server.
  mc_add_test(tst_replycaps SOURCES fault/tst_replycaps.cpp update/PackageFactory.h update/PackageFactory.cpp
              LIBS mcloadharness mcfaultsupport)
  target_include_directories(tst_replycaps PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/update)
  target_compile_definitions(tst_replycaps PRIVATE MC_UPDATE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/update")
  set_tests_properties(tst_replycaps PROPERTIES LABELS load)
  # The peak memory of endless POST replies, each run in a child process of its own.
  mc_add_test(tst_replypeak SOURCES fault/tst_replypeak.cpp LIBS mcloadharness mcfaultsupport TIMEOUT 240)
endif()
mc_add_test(tst_soak SOURCES fault/tst_soak.cpp ui/UiTestHost.h ui/UiTestHost.cpp LIBS mcfaultsupport TIMEOUT 900)
target_include_directories(tst_soak PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
set_tests_properties(tst_soak PROPERTIES LABELS load)
