# The installable kit: the plug-in module and its header, a CMake package, a pkg-config
# file, the window's default style sheet, skin pictures drawn at build time, sample
# installation files and the host guide; and its DEB packages (cmake/DebPackage.cmake).
#
# Install components: "runtime" (the module and the style sheet), "dev" (everything a host
# builds with) and "docs" (LICENSE and CHANGELOG.md); the DEB packages take runtime and dev.

# Debian lays libraries out by architecture (multiarch). GNUInstallDirs does so only for the
# prefix /usr given when configuring, which made <libdir> depend on the configure step; the
# kit uses lib/<arch> on Debian for every prefix, so that `cmake --install --prefix` and the
# packages agree. A CMAKE_INSTALL_LIBDIR given by the user is kept; one that an earlier
# configure took from GNUInstallDirs' default is replaced once.
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version AND NOT MC_MULTIARCH_LIBDIR_CHOSEN)
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR}
     OR (DEFINED CACHE{_GNUInstallDirs_LAST_CMAKE_INSTALL_PREFIX} AND CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)" FORCE)
  endif()
  set(MC_MULTIARCH_LIBDIR_CHOSEN ON CACHE INTERNAL "The multiarch libdir was chosen once")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MC_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/messagecenter)
set(MC_INSTALL_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/messagecenter)
set(MC_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MessageCenter)
set(MC_INSTALL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(MC_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/messagecenter)
set(MC_INSTALL_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(MC_PLUGIN_FILE_NAME ${CMAKE_SHARED_MODULE_PREFIX}RQMessageCenter${CMAKE_SHARED_MODULE_SUFFIX})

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
# Everything `cmake --install` takes from the build: `cmake --build <build> --target mc_kit`.
add_custom_target(mc_kit DEPENDS RQMessageCenter mc_kit_skin)

# A build that made only some programs (the demo makes its two) stops the install with what
# to build, instead of at the first missing file.
install(CODE "
  foreach(built \"$<TARGET_FILE:RQMessageCenter>\" ${MC_SKIN_FILES})
    if(NOT EXISTS \"\${built}\")
      message(FATAL_ERROR \"\${built} is not built yet: run cmake --build ${CMAKE_BINARY_DIR} --target mc_kit, then install again\")
    endif()
  endforeach()" ALL_COMPONENTS)

install(TARGETS RQMessageCenter LIBRARY DESTINATION ${MC_INSTALL_PLUGIN_DIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/tools/assets/default.qss DESTINATION ${MC_INSTALL_DATA_DIR} COMPONENT runtime)

install(FILES ${CMAKE_BINARY_DIR}/generated/MessageCenterInterface.h DESTINATION ${MC_INSTALL_INCLUDE_DIR} COMPONENT dev)
set(MC_RESOURCES_DEST ${MC_INSTALL_DATA_DIR}/Resources/MessageCenter)
install(FILES ${MC_SKIN_FILES} DESTINATION ${MC_RESOURCES_DEST}/skin COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/samples/MessageCenter/conf/url_config.ini DESTINATION ${MC_RESOURCES_DEST}/conf
  COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/demo-host/resources/language/ DESTINATION ${MC_RESOURCES_DEST}/language
  COMPONENT dev FILES_MATCHING PATTERN "*.ini")
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md DESTINATION ${MC_INSTALL_DOC_DIR} COMPONENT dev)
# The packages carry both in Debian's form (/usr/share/doc/<package>/copyright, changelog.gz).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${MC_INSTALL_DOC_DIR}
  COMPONENT docs)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MessageCenterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kit/MessageCenterConfig.cmake
  INSTALL_DESTINATION ${MC_INSTALL_CMAKE_DIR}
  PATH_VARS MC_INSTALL_INCLUDE_DIR MC_INSTALL_PLUGIN_DIR MC_INSTALL_DATA_DIR MC_INSTALL_DOC_DIR)
# The table order of the interface may not change within a major version.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/MessageCenterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kit/MessageCenterConfig.cmake ${CMAKE_BINARY_DIR}/kit/MessageCenterConfigVersion.cmake
  DESTINATION ${MC_INSTALL_CMAKE_DIR} COMPONENT dev)

# pkg-config, for qmake hosts (CONFIG += link_pkgconfig, PKGCONFIG += messagecenter) and
# others. Its paths start at its own folder, so the kit may be installed under any prefix.
file(RELATIVE_PATH MC_PKGCONFIG_TO_PREFIX /prefix/${MC_INSTALL_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" MC_PKGCONFIG_TO_PREFIX "${MC_PKGCONFIG_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/messagecenter.pc.in ${CMAKE_BINARY_DIR}/kit/messagecenter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kit/messagecenter.pc DESTINATION ${MC_INSTALL_PKGCONFIG_DIR} COMPONENT dev)

include(${CMAKE_CURRENT_LIST_DIR}/DebPackage.cmake)
