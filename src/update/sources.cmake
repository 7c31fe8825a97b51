# Self-update: the update check and the package install.
target_sources(mccore PRIVATE
  update/PluginUpdate.cpp
  update/CPluginUpdater.h
)
