#pragma once

#include <memory>

#include <QString>
#include <QStringList>

class QSettings;
class QTemporaryDir;

/**
 * An INI file of the host's installation (url_config.ini, Member/testEx.ini, the language
 * files), read through Qt's settings layer with the UTF-8 codec.
 *
 * Values are read whole: Qt's reader turns an unquoted value holding a comma into a list,
 * whose text is empty, so a URL with "pid=1,2" or a text "Loading, please wait" would be
 * lost. Such a file is read from a copy in which those commas are escaped.
 */
class InstallIniFile
{
public:
    explicit InstallIniFile(const QString &path);
    ~InstallIniFile();

    InstallIniFile(const InstallIniFile &) = delete;
    InstallIniFile &operator=(const InstallIniFile &) = delete;

    /// False when the file is missing or holds a value that Qt's reader cannot decode safely.
    bool isReadable() const;
    void beginGroup(const QString &group);
    void endGroup();
    /// The keys of the current group, its subgroups' included, as the settings layer lists them.
    QStringList allKeys() const;
    /// The whole text of the value; empty when the key is missing.
    QString text(const QString &key) const;
    /// The value as an INI comma list, split as Qt's reader splits it.
    QStringList list(const QString &key) const;

private:
    QString m_path;
    QString m_group;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    std::unique_ptr<QSettings> m_settings;
};
