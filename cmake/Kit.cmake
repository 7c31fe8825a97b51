# The installable kit: the plug-in module and its header, a CMake package, the window's
# default style sheet, skin pictures drawn at build time, sample installation files and
# the host guide; and a DEB package of all of it (cpack -G DEB).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MC_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/messagecenter)
set(MC_INSTALL_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/messagecenter)
set(MC_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MessageCenter)
set(MC_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/messagecenter)
set(MC_INSTALL_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(MC_PLUGIN_FILE_NAME ${CMAKE_SHARED_MODULE_PREFIX}RQMessageCenter${CMAKE_SHARED_MODULE_SUFFIX})

install(TARGETS RQMessageCenter LIBRARY DESTINATION ${MC_INSTALL_PLUGIN_DIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/MessageCenterInterface.h DESTINATION ${MC_INSTALL_INCLUDE_DIR})

# The skin pictures, drawn by the project's own picture code when the plug-in is built.
set(MC_SKIN_BUILD_DIR ${CMAKE_BINARY_DIR}/kit/skin)
set(MC_SKIN_FILES ${MC_SKIN_BUILD_DIR}/loading.gif ${MC_SKIN_BUILD_DIR}/failed.png ${MC_SKIN_BUILD_DIR}/empty.png)
# Qt keeps its platform plug-in's objects to the end of the process: no leak check there
# in a sanitizer build.
add_custom_command(OUTPUT ${MC_SKIN_FILES}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:skin-writer> ${MC_SKIN_BUILD_DIR}
  DEPENDS skin-writer
  COMMENT "Drawing the skin pictures of the kit")
add_custom_target(mc_kit_skin ALL DEPENDS ${MC_SKIN_FILES})

set(MC_RESOURCES_DEST ${MC_INSTALL_DATA_DIR}/Resources/MessageCenter)
install(FILES ${PROJECT_SOURCE_DIR}/tools/assets/default.qss DESTINATION ${MC_INSTALL_DATA_DIR})
install(FILES ${MC_SKIN_FILES} DESTINATION ${MC_RESOURCES_DEST}/skin)
install(FILES ${PROJECT_SOURCE_DIR}/docs/samples/MessageCenter/conf/url_config.ini DESTINATION ${MC_RESOURCES_DEST}/conf)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/demo-host/resources/language/ DESTINATION ${MC_RESOURCES_DEST}/language
  FILES_MATCHING PATTERN "*.ini")
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md DESTINATION ${MC_INSTALL_DOC_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MessageCenterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kit/MessageCenterConfig.cmake
  INSTALL_DESTINATION ${MC_INSTALL_CMAKE_DIR}
  PATH_VARS MC_INSTALL_INCLUDE_DIR MC_INSTALL_PLUGIN_DIR MC_INSTALL_DATA_DIR MC_INSTALL_DOC_DIR)
# The table order of the interface may not change within a major version.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/MessageCenterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kit/MessageCenterConfig.cmake ${CMAKE_BINARY_DIR}/kit/MessageCenterConfigVersion.cmake
  DESTINATION ${MC_INSTALL_CMAKE_DIR})

# DEB package. The module uses Qt's private zip reader, whose ABI is kept only within one
# Qt release: the package requires exactly the Qt version it was built with.
set(_mc_qt_version ${Qt5Core_VERSION})
string(REPLACE "." "-" _mc_qt_abi ${_mc_qt_version})
math(EXPR _mc_qt_next_patch "${Qt5Core_VERSION_PATCH} + 1")
set(_mc_qt_next "${Qt5Core_VERSION_MAJOR}.${Qt5Core_VERSION_MINOR}.${_mc_qt_next_patch}")
set(_mc_qt_depends "")
foreach(pkg libqt5core5a libqt5gui5 libqt5widgets5 libqt5network5)
  list(APPEND _mc_qt_depends "${pkg} (>= ${_mc_qt_version}), ${pkg} (<< ${_mc_qt_next}~)")
endforeach()
list(APPEND _mc_qt_depends "qtbase-abi-${_mc_qt_abi}")
list(JOIN _mc_qt_depends ", " _mc_qt_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME messagecenter-kit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Message Center developers <messagecenter@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Message center Qt plug-in with its host kit (header, CMake package, samples)")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_mc_qt_depends}")
include(CPack)
