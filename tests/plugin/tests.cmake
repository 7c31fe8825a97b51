# Loads the built module the way a host does; it must not link the core itself.
mc_add_test(tst_pluginloader SOURCES plugin/tst_pluginloader.cpp NO_CORE)
target_compile_definitions(tst_pluginloader PRIVATE MC_PLUGIN_FILE="$<TARGET_FILE:RQMessageCenter>")
add_dependencies(tst_pluginloader RQMessageCenter)

mc_add_test(tst_manager SOURCES plugin/tst_manager.cpp LIBS mcloadharness)
mc_add_test(tst_loadwait SOURCES plugin/tst_loadwait.cpp)
mc_add_test(tst_diagnosticlog SOURCES plugin/tst_diagnosticlog.cpp LIBS mcloadharness)
set_tests_properties(tst_manager tst_loadwait tst_diagnosticlog PROPERTIES LABELS load)

# The module as a host sees it: its dynamic symbols, and a host whose own exported
# symbols share names with the plug-in's internals.
mc_add_test(tst_moduleexports SOURCES plugin/tst_moduleexports.cpp NO_CORE)
mc_add_test(tst_hostsymbols SOURCES plugin/tst_hostsymbols.cpp NO_CORE LIBS mctestsupport)
set_target_properties(tst_hostsymbols PROPERTIES ENABLE_EXPORTS ON)
# What a host without a usable url_config.ini is told.
mc_add_test(tst_configwarning SOURCES plugin/tst_configwarning.cpp NO_CORE LIBS mctestsupport)
foreach(t tst_moduleexports tst_hostsymbols tst_configwarning)
  target_compile_definitions(${t} PRIVATE MC_PLUGIN_FILE="$<TARGET_FILE:RQMessageCenter>")
  add_dependencies(${t} RQMessageCenter)
endforeach()

# The installed kit and the example host built from it alone. A sanitizer build's module
# cannot be loaded by the uninstrumented example, so only the normal build runs it.
if(MC_SANITIZE STREQUAL "" AND TARGET message-server)
  # A qmake host is built with the Qt the kit was built with.
  get_target_property(MC_QMAKE Qt5::qmake IMPORTED_LOCATION)
  find_program(MC_MAKE make)
  foreach(tool MC_QMAKE MC_MAKE)
    if(NOT ${tool})
      set(${tool} "")
    endif()
  endforeach()
  mc_add_test(tst_kitexample NO_CORE TIMEOUT 300
    SOURCES plugin/tst_kitexample.cpp plugin/ToolRun.h plugin/ToolRun.cpp tools/ServerProcess.h tools/ServerProcess.cpp)
  target_include_directories(tst_kitexample PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tools)
  target_compile_definitions(tst_kitexample PRIVATE
    MC_CMAKE_COMMAND="${CMAKE_COMMAND}"
    MC_BUILD_DIR="${CMAKE_BINARY_DIR}"
    MC_EXAMPLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}/examples/minimal-host"
    MC_QMAKE_EXAMPLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}/examples/qmake-host"
    MC_QMAKE_COMMAND="${MC_QMAKE}" MC_MAKE_COMMAND="${MC_MAKE}"
    MC_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}" MC_VERSION="${PROJECT_VERSION}"
    MC_MESSAGE_SERVER_PATH="$<TARGET_FILE:message-server>")
  add_dependencies(tst_kitexample mc_kit message-server)
endif()

# The host guide's list of style-sheet object names against the real window.
mc_add_test(tst_hostguide SOURCES plugin/tst_hostguide.cpp ui/UiTestHost.h ui/UiTestHost.cpp)
target_include_directories(tst_hostguide PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
target_compile_definitions(tst_hostguide PRIVATE MC_HOST_GUIDE="${PROJECT_SOURCE_DIR}/docs/host-guide.md")

# The kit's DEB packages, made with cpack from this build and checked with lintian.
find_program(MC_DPKG_DEB dpkg-deb)
if(MC_DPKG_DEB AND NOT APPLE)
  find_program(MC_LINTIAN lintian)
  if(NOT MC_LINTIAN)
    set(MC_LINTIAN "")
  endif()
  mc_add_test(tst_package NO_CORE TIMEOUT 300 SOURCES plugin/tst_package.cpp plugin/ToolRun.h plugin/ToolRun.cpp)
  target_compile_definitions(tst_package PRIVATE MC_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}" MC_BUILD_DIR="${CMAKE_BINARY_DIR}"
    MC_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MC_VERSION="${PROJECT_VERSION}" MC_LINTIAN_COMMAND="${MC_LINTIAN}")
  add_dependencies(tst_package mc_kit)
  # cpack builds the tree first, as the demo script in tst_demo_cli does: one at a time.
  set_tests_properties(tst_package PROPERTIES RESOURCE_LOCK mc_build_tree)
endif()
