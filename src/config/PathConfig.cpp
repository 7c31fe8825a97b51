#include "config/PathConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QVariant>

QString PathConfig::baseDir;

namespace {
// A host laid out as Linux lays out programs (/usr/bin/app, /usr/share/app/) names the folder
// of its installation files; a relative one is taken from the application folder.
const char kResourcesDirProperty[] = "messageCenter_resourcesDir";

QString resourcesDir()
{
    const QString app = QCoreApplication::applicationDirPath();
    const QCoreApplication *instance = QCoreApplication::instance();
    QString named = instance ? instance->property(kResourcesDirProperty).toString() : QString();
    if (named.isEmpty())
        return app + QLatin1String("/../Resources");
    while (named.size() > 1 && named.endsWith(QLatin1Char('/')))
        named.chop(1);
    return QDir::isAbsolutePath(named) ? named : app + QLatin1Char('/') + named;
}

QString resourcesPath(const char *relative)
{
    return resourcesDir() + QLatin1Char('/') + QLatin1String(relative);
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
