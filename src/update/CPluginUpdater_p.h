#pragma once

#include "update/CPluginUpdater.h"

/// Test access: an updater that trusts the test's own key.
class CPluginUpdaterTestAccess
{
public:
    CPluginUpdaterTestAccess() = delete;

    static void SetInstallOptions(CPluginUpdater &updater, const CPluginInstaller::Options &options)
    {
        updater.m_options = options;
    }
};
