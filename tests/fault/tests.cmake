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
