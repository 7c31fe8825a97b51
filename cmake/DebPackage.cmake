# The kit's DEB packages (cpack -G DEB), split as Debian splits a library:
#   libmessagecenter3     the module and the window's default style sheet: what a host needs
#                         at run time
#   libmessagecenter-dev  the header, the CMake and pkg-config files, the sample installation
#                         files and the host guide; depends on the exact libmessagecenter3
# The "3" is the interface's major version, whose table order a host is built against.
include(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)

set(MC_DEB_RUNTIME_PACKAGE libmessagecenter${PROJECT_VERSION_MAJOR})
set(MC_DEB_DEV_PACKAGE libmessagecenter-dev)

set(CPACK_PACKAGE_NAME ${MC_DEB_SOURCE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Message Center developers <messagecenter@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Message center Qt plug-in")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Each package's /usr/share/doc/<package>/: installed only into its package (EXCLUDE_FROM_ALL
# keeps them out of a plain `cmake --install`, which has LICENSE and CHANGELOG.md instead).
foreach(component runtime dev)
  string(TOUPPER ${component} upper)
  set(package ${MC_DEB_${upper}_PACKAGE})
  set(dir ${CMAKE_BINARY_DIR}/kit/debian/${package})
  mc_write_debian_docs(${dir} "${CPACK_PACKAGE_CONTACT}")
  install(FILES ${dir}/copyright ${dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${MC_DEB_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# dpkg-shlibdeps names each library once. Qt's private zip reader, which the module uses, makes
# it add Debian's qtbase-abi-<version>, which only the Qt of the release the module was built
# with provides: its binary interface holds only within one Qt release.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Message center Qt plug-in (module)
The message center is a Qt 5 plug-in that a desktop application loads with
QPluginLoader. It fetches the notices a message server publishes for a member
or a guest, keeps per-user and per-language read state, tells the host through
signals whether anything is unread and whether its window should pop up, shows
the Message Center window, and updates itself from a signed package.

This package holds the plug-in module and the window's default style sheet.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${MC_DEB_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The header includes Qt's.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qtbase5-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Message center Qt plug-in (development files)
The message center is a Qt 5 plug-in that a desktop application loads with
QPluginLoader and drives through one interface.

This package holds what a host application is built with: the interface
header with its signal names, the CMake package (find_package(MessageCenter)),
the pkg-config file for qmake hosts, sample installation files (url_config.ini,
language files and skin pictures) and the host guide.")

include(CPack)
