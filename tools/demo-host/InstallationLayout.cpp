/*
 * Builds the folder tree the plug-in reads, in one pass: address configuration, language files,
 * skin pictures, then the member folder. The steps are chained, so the first failure ends the pass
 * and its text is the one left in the error argument. What earlier steps wrote stays on disk. The
 * language files and right-to-left list must be set before write is called, since they are read
 * only during that call.
 */
#include "InstallationLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include "DemoOptions.h"
#include "ServerRoutes.h"
#include "SkinPictures.h"

namespace {
const char kMessageCenterDir[] = "/MessageCenter";
const char kConfDir[] = "/MessageCenter/conf";
const char kLanguageDir[] = "/MessageCenter/language";
const char kSkinDir[] = "/MessageCenter/skin";
const char kMemberDir[] = "/Member";
const char kUrlConfigFile[] = "/url_config.ini";
const char kRequestHeaderFile[] = "/testEx.ini";
const char kLanguageResources[] = ":/demo-host/language";

// QSaveFile writes to a temporary file and puts it in place on commit, so a failure at any of the
// three stages leaves an existing file at the path as it was.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

// mkpath creates missing parents too and also succeeds when the folder already exists, so repeated
// runs pass.
bool makeDir(const QString &path, QString *error)
{
    if (QDir().mkpath(path))
        return true;
    *error = QStringLiteral("cannot create %1").arg(path);
    return false;
}

// Each address is the server URL, a route and the product query joined as they stand; no slash is
// added between them. The list of languages is joined with commas, so the default gives
// "NeedRTLLang=Arabic, Hebrew".
QByteArray urlConfig(const QString &serverUrl, const QStringList &rightToLeft)
{
    const QString query = QLatin1String(ServerRoutes::kProductIdQuery) + QLatin1String(ServerRoutes::kDefaultProductId);
    QByteArray urls;
    urls += "msg=" + (serverUrl + QLatin1String(ServerRoutes::kList) + query).toUtf8() + '\n';
    urls += "msg_by_id=" + (serverUrl + QLatin1String(ServerRoutes::kById) + query).toUtf8() + '\n';
    urls += "check_bind_member=" + (serverUrl + QLatin1String(ServerRoutes::kBind) + query).toUtf8() + '\n';
    urls += "update=" + (serverUrl + QLatin1String(ServerRoutes::kUpdate) + query).toUtf8() + '\n';
    // The test group gets the same addresses, so a stray Member/temp.dat changes nothing.
    return "; Written by the demo host at every start.\n[url]\n" + urls + "\n[url_test]\n" + urls
        + "\n[RTL_Lang]\nNeedRTLLang=" + rightToLeft.join(QLatin1String(", ")).toUtf8() + '\n';
}
}

// Asks Qt for the executable's folder, so a QCoreApplication must exist by then. An executable in
// /opt/demo/bin gives /opt/demo/Resources.
QString InstallationLayout::resourcesDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
}

bool InstallationLayout::write(const DemoOptions &options, QString *error) const
{
    return makeDir(resourcesDir() + QLatin1String(kMessageCenterDir), error)
        && writeUrlConfig(options.serverUrl, error)
        && writeLanguages(error)
        && writeSkin(error)
        && writeMemberFolder(options, error);
}

bool InstallationLayout::writeUrlConfig(const QString &serverUrl, QString *error) const
{
    const QString dir = resourcesDir() + QLatin1String(kConfDir);
    return makeDir(dir, error)
        && writeFile(dir + QLatin1String(kUrlConfigFile), urlConfig(serverUrl, m_listRtlLanguages), error);
}

bool InstallationLayout::writeLanguages(QString *error) const
{
    const QString dir = resourcesDir() + QLatin1String(kLanguageDir);
    if (!makeDir(dir, error))
        return false;
    // Files of earlier runs go, so that the folder holds this run's languages only.
    const QStringList old = QDir(dir).entryList({QStringLiteral("*.ini")}, QDir::Files);
    for (const QString &name : old)
        QFile::remove(dir + QLatin1Char('/') + name);
    // Keyed by language name, so each language is written once. The files set by the caller are
    // inserted after the built-in ones and replace those of the same name; swapping the two loops
    // would reverse that precedence.
    QMap<QString, QString> sources;
    QDirIterator it(QLatin1String(kLanguageResources), QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        sources.insert(QFileInfo(path).completeBaseName(), path);
    }
    for (auto file = m_languageFiles.constBegin(); file != m_languageFiles.constEnd(); ++file)
        sources.insert(file.key(), file.value());
    for (auto source = sources.constBegin(); source != sources.constEnd(); ++source) {
        QFile file(source.value());
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(source.value());
            return false;
        }
        // The installed name comes from the map key, not from the source file: a source
        // "texts.txt" set for "German" becomes "German.ini".
        if (!writeFile(dir + QLatin1Char('/') + source.key() + QLatin1String(".ini"), file.readAll(), error))
            return false;
    }
    return true;
}

bool InstallationLayout::writeSkin(QString *error) const
{
    const QString dir = resourcesDir() + QLatin1String(kSkinDir);
    if (!makeDir(dir, error))
        return false;
    if (SkinPictures::write(dir))
        return true;
    *error = QStringLiteral("cannot write the skin pictures into %1").arg(dir);
    return false;
}

bool InstallationLayout::writeMemberFolder(const DemoOptions &options, QString *error) const
{
    const QString dir = resourcesDir() + QLatin1String(kMemberDir);
    if (!makeDir(dir, error))
        return false;
    // Rewritten at every start, so that headers of an earlier run do not linger.
    const QString path = dir + QLatin1String(kRequestHeaderFile);
    // QSettings merges new values into an existing file, so without the removal old keys would
    // survive beside the new ones. With no headers given, the file stays absent.
    QFile::remove(path);
    if (options.requestHeaders.isEmpty())
        return true;
    QSettings headers(path, QSettings::IniFormat);
    // Without a codec QSettings escapes non-ASCII characters in INI files; this must be set before
    // the values are written.
    headers.setIniCodec("UTF-8");
    headers.beginGroup(QStringLiteral("RequestHeader"));
    for (const QString &entry : options.requestHeaders) {
        // Splits at the first equals sign only, so "X-Tag=a=b" gives the key "X-Tag" and the value
        // "a=b".
        const int eq = entry.indexOf(QLatin1Char('='));
        headers.setValue(entry.left(eq), entry.mid(eq + 1));
    }
    headers.endGroup();
    // Values are otherwise written later; syncing now makes a write failure visible in the status
    // checked next.
    headers.sync();
    if (headers.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}
