/*
 * Reads an INI file through QSettings so that text() returns values with their commas while list()
 * returns them split. The constructor checks the bytes before QSettings sees them and then opens
 * either the file itself or a temporary copy with escaped commas. If the file cannot be read or
 * fails the check, m_settings stays null and the readers return empty results.
 */
#include "config/InstallIniFile.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "config/IniFileCheck.h"
#include "config/IniSyntax.h"

namespace {
const char kCodec[] = "UTF8";
const char kCopyName[] = "/literal.ini";

std::unique_ptr<QSettings> openSettings(const QString &path)
{
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    settings->setIniCodec(kCodec);
    return settings;
}

bool writeCopy(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // write() may only fill the buffer, so flush() is needed to notice a full disk.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
}

InstallIniFile::InstallIniFile(const QString &path)
    : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    if (!IniFileCheck::IsSafeText(bytes))
        return;
    const QByteArray literal = IniSyntax::WithLiteralCommas(bytes);
    if (literal == bytes) {
        m_settings = openSettings(path);
        return;
    }
    // The rewrite joins list elements, so the bytes QSettings will read are checked anew.
    if (!IniFileCheck::IsSafeText(literal))
        return;
    auto copyDir = std::make_unique<QTemporaryDir>();
    const QString copyPath = copyDir->path() + QLatin1String(kCopyName);
    if (!copyDir->isValid() || !writeCopy(copyPath, literal)) {
        // Without a copy the values with commas read as Qt splits them; the others are whole.
        m_settings = openSettings(path);
        return;
    }
    // QTemporaryDir deletes its folder when destroyed, so it is kept with the settings that read
    // from it.
    m_copyDir = std::move(copyDir);
    m_settings = openSettings(copyPath);
}

InstallIniFile::~InstallIniFile() = default;

bool InstallIniFile::isReadable() const
{
    return m_settings != nullptr;
}

void InstallIniFile::beginGroup(const QString &group)
{
    // Recorded for list(), which opens its own QSettings and must enter the same group.
    m_group = group;
    if (m_settings)
        m_settings->beginGroup(group);
}

void InstallIniFile::endGroup()
{
    m_group.clear();
    if (m_settings)
        m_settings->endGroup();
}

QStringList InstallIniFile::allKeys() const
{
    return m_settings ? m_settings->allKeys() : QStringList();
}

QString InstallIniFile::text(const QString &key) const
{
    return m_settings ? m_settings->value(key).toString() : QString();
}

QStringList InstallIniFile::list(const QString &key) const
{
    if (!m_settings)
        return QStringList();
    // The file itself, where Qt's reader splits the commas.
    const std::unique_ptr<QSettings> original = openSettings(m_path);
    original->beginGroup(m_group);
    return original->value(key).toStringList();
}
