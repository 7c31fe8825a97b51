# Self-update: the update check and the package install.
target_sources(mccore PRIVATE
  update/CPluginUpdater.h
  update/CPluginUpdater.cpp
  update/CPluginUpdater_p.h
  update/CPluginInstaller.h
  update/CPluginInstaller.cpp
  update/CPackageFolder.h
  update/CPackageFolder.cpp
  update/CPackageArchive.h
  update/CPackageArchive.cpp
  update/CZipDirectory.h
  update/CZipDirectory.cpp
  update/CUpdateVersion.h
  update/CUpdateVersion.cpp
)
# Bounded inflating and CRC-32 of package entries.
find_package(ZLIB REQUIRED)
target_link_libraries(mccore PRIVATE ZLIB::ZLIB)
