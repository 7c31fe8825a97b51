/*
 * Builds the plug-in's file paths by joining strings, without checking that anything exists there.
 * Download paths start at the work directory, so InitWorkPath has to run before they are asked
 * for; the resource paths depend on the application directory alone.
 */
#include "config/PathConfig.h"

#include <QCoreApplication>

QString PathConfig::baseDir;

namespace {
QString resourcesPath(const char *relative)
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/../Resources/") + QLatin1String(relative);
}
}

void PathConfig::InitWorkPath(const QString &dir)
{
    baseDir = dir;
    // The getters append without a separator of their own: "/work" and "/work/" both lead to
    // "/work/MessageCenter/data/".
    if (!baseDir.endsWith(QLatin1Char('/')))
        baseDir += QLatin1Char('/');
}

QString PathConfig::GetDownloadPath()
{
    return baseDir + QLatin1String("MessageCenter/data/");
}

QString PathConfig::GetVersionConfigPath()
{
    return baseDir + QLatin1String("MessageCenter/data/version.ini");
}

QString PathConfig::GetLanguageConfigPath()
{
    return resourcesPath("MessageCenter/language/");
}

QString PathConfig::GetSkinPath()
{
    return resourcesPath("MessageCenter/skin/");
}

QString PathConfig::GetUrlConfigPath()
{
    return resourcesPath("MessageCenter/conf/url_config.ini");
}

QString PathConfig::GetMemberTestPath()
{
    return resourcesPath("Member/temp.dat");
}

QString PathConfig::GetRequestHeadPath()
{
    return resourcesPath("Member/testEx.ini");
}
