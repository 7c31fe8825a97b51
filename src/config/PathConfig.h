#pragma once

#include <QString>

/// Where the plug-in's files are: the work directory given by the host, and the
/// installation's resources at "../Resources" next to the application directory, or in the
/// folder the host names in the application property "messageCenter_resourcesDir".
class PathConfig
{
public:
    PathConfig() = default;

    static void InitWorkPath(const QString &dir);
    static QString GetDownloadPath();
    static QString GetVersionConfigPath();
    static QString GetLanguageConfigPath();
    static QString GetSkinPath();
    static QString GetUrlConfigPath();
    static QString GetMemberTestPath();
    static QString GetRequestHeadPath();

    static QString baseDir;
};
