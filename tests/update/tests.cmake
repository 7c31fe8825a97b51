# Self-update: version texts, package archives, signatures, and the check and install end to end.
mc_add_test(tst_updateversion SOURCES update/tst_updateversion.cpp)
mc_add_test(tst_packagearchive SOURCES update/tst_packagearchive.cpp update/PackageFactory.h update/PackageFactory.cpp)
target_compile_definitions(tst_packagearchive PRIVATE MC_UPDATE_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")

# Signed packages use minisign, the check of every platform but macOS.
if(NOT APPLE)
  foreach(test tst_minisignverifier tst_pluginupdate tst_installpeak)
    mc_add_test(${test} SOURCES update/${test}.cpp update/PackageFactory.h update/PackageFactory.cpp)
    target_compile_definitions(${test} PRIVATE MC_UPDATE_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  endforeach()
endif()
if(TARGET tst_pluginupdate)
  # A file size limit stands in for a full disk.
  target_link_libraries(tst_pluginupdate PRIVATE mcfaultsupport)
  # Starts the install thread: part of the ThreadSanitizer run.
  set_tests_properties(tst_pluginupdate PROPERTIES LABELS install)
endif()
