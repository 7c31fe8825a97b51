#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class DemoOptions;

/**
 * Lays out what a host installation provides beside its executable, where the
 * plug-in looks for it: Resources/MessageCenter/conf/url_config.ini pointing at
 * the message server, the language files, the three skin pictures, and
 * Resources/Member/ with the optional request-header file.
 */
class InstallationLayout
{
public:
    /// The installation's resources folder: "../Resources" from the executable's folder.
    static QString resourcesDir();
    /// Window texts to install beside the built-in ones, by language; they win over a built-in one.
    void setLanguageFiles(const QMap<QString, QString> &files) { m_languageFiles = files; }
    /// The languages the window lays out right to left.
    void setRightToLeftLanguages(const QStringList &languages) { m_listRtlLanguages = languages; }
    bool write(const DemoOptions &options, QString *error) const;

private:
    bool writeUrlConfig(const QString &serverUrl, QString *error) const;
    bool writeLanguages(QString *error) const;
    bool writeSkin(QString *error) const;
    bool writeMemberFolder(const DemoOptions &options, QString *error) const;

    QMap<QString, QString> m_languageFiles;
    QStringList m_listRtlLanguages{QStringLiteral("Arabic"), QStringLiteral("Hebrew")};
};
