/*
 * Loads a scenario folder, checks its parts and then answers which messages a given member and
 * language get. load() reads settings, pictures, messages and language files in that order, since
 * messages are checked against what came before: their picture addresses against the known picture
 * names, their languages against the default one. setBaseUrl() then puts the server's address into
 * the messages, which messageList() and messagesByIds() hand out. Problems go to the
 * ScenarioProblems list, and each reader's bool says whether its part held.
 */
#include "Scenario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

#include "JsonFile.h"
#include "JsonLines.h"
#include "LanguageFile.h"
#include "ScenarioProblems.h"
#include "ServerRoutes.h"

namespace {
const char kBuiltInRoot[] = ":/default-scenario";
const char kSettingsFile[] = "scenario.json";
const char kMessagesDir[] = "messages";
const char kPicturesDir[] = "pictures";
const char kLanguageDir[] = "language";

const char kKeyName[] = "name";
const char kKeyDefaultLanguage[] = "default_language";
const char kKeyBindings[] = "bindings";
const char kKeyPictures[] = "pictures";
const char kKeyUpdate[] = "update";
const char kKeyVersion[] = "version";
const char kKeyFile[] = "file";
const char kKeyRightToLeft[] = "rtl_languages";
const char kKeyMissingPictures[] = "missing_pictures";
const char kKeyMessages[] = "messages";

const char kBasePlaceholder[] = "{base}";
const char kDefaultLanguage[] = "English";
// A language name also names a file. zh-CN and Arabic pass, while 2nd and a name with a dot or a
// space do not.
const char kLanguagePattern[] = "^[A-Za-z][A-Za-z0-9_-]*$";
constexpr qint64 kMaxSettingsBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxMessageFileBytes = 64 * 1024 * 1024;
// The largest value of a 32-bit int: readBindings() checks against it and then casts to int
// without loss.
constexpr qint64 kMaxMemberId = 2147483647;

QStringList settingsKeys()
{
    return {QLatin1String(kKeyName), QLatin1String(kKeyDefaultLanguage), QLatin1String(kKeyBindings),
            QLatin1String(kKeyPictures), QLatin1String(kKeyUpdate), QLatin1String(kKeyRightToLeft),
            QLatin1String(kKeyMissingPictures)};
}

QStringList defaultRightToLeft()
{
    return {QStringLiteral("Arabic"), QStringLiteral("Hebrew")};
}

// Replaces the placeholder in the text members of the object itself; texts inside nested objects
// or lists are copied unchanged.
QJsonObject withBase(const QJsonObject &object, const QString &baseUrl)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        QJsonValue value = it.value();
        if (value.isString())
            value = value.toString().replace(QLatin1String(kBasePlaceholder), baseUrl);
        out.insert(it.key(), value);
    }
    return out;
}

// Sorted by name, so that problems come in the same order on each run. A folder that does not
// exist gives an empty list.
QFileInfoList filesIn(const QString &root, const char *dir, const QString &pattern)
{
    return QDir(root + QLatin1Char('/') + QLatin1String(dir)).entryInfoList({pattern}, QDir::Files, QDir::Name);
}

// A value that must be an object or an array when present.
bool checkShape(JsonFile &file, const QJsonObject &object, const char *key, bool array)
{
    // An absent member passes, and toArray() or toObject() on it then gives an empty value, which
    // the callers' loops simply run over. An explicit null is present and is reported.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || (array ? value.isArray() : value.isObject()))
        return true;
    file.report(QLatin1String(key), array ? QStringLiteral("must be a list [...]") : QStringLiteral("must be an object {...}"));
    return false;
}
}

QString Scenario::builtInRoot()
{
    return QLatin1String(kBuiltInRoot);
}

bool Scenario::isLanguageName(const QString &name)
{
    static const QRegularExpression pattern{QLatin1String(kLanguagePattern)};
    return pattern.match(name).hasMatch();
}

QStringList Scenario::languageFileNames(const QString &root)
{
    QStringList names;
    for (const QFileInfo &info : filesIn(root, kLanguageDir, QStringLiteral("*.ini")))
        names.append(info.completeBaseName());
    return names;
}

bool Scenario::load(const QString &root, ScenarioProblems *problems)
{
    if (!QFileInfo(root).isDir()) {
        problems->add(root, 0, QString(), QStringLiteral("is not a folder"));
        return false;
    }
    // Every part is checked, so that one run names every problem; the pictures before the
    // messages, whose picture addresses are checked against the names the server serves.
    bool ok = loadSettings(root, problems);
    // && ok stands last, so the loading runs even after an earlier failure. Written the other way
    // round, the first problem would hide those of the later parts.
    ok = loadPictureFiles(root, problems) && ok;
    ok = loadMessages(root, problems) && ok;
    ok = loadLanguageFiles(root, problems) && ok;
    return ok;
}

bool Scenario::loadSettings(const QString &root, ScenarioProblems *problems)
{
    // The defaults go in before the file is read, as an absent setting leaves its member
    // untouched. A scenario without scenario.json is valid and is named after its folder.
    m_strName = QFileInfo(root).fileName();
    m_strDefaultLanguage = QLatin1String(kDefaultLanguage);
    m_listRtlLanguages = defaultRightToLeft();
    const QString path = QDir(root).filePath(QLatin1String(kSettingsFile));
    if (!QFile::exists(path))
        return true;
    JsonFile file(path, path, problems);
    return file.read(kMaxSettingsBytes) && readSettings(file, root);
}

bool Scenario::readSettings(JsonFile &file, const QString &root)
{
    if (!file.document().isObject()) {
        file.report(QString(), QStringLiteral("must be a JSON object {...}"));
        return false;
    }
    const QJsonObject settings = file.document().object();
    bool ok = file.checkKeys(settings, QString(), settingsKeys());
    ok = file.text(settings, QString(), QLatin1String(kKeyName), false, &m_strName) && ok;
    ok = file.text(settings, QString(), QLatin1String(kKeyDefaultLanguage), false, &m_strDefaultLanguage) && ok;
    ok = readBindings(file, settings) && ok;
    ok = checkShape(file, settings, kKeyPictures, true)
        && ScenarioPictures::readDrawn(file, settings.value(QLatin1String(kKeyPictures)).toArray(), &m_drawnPictures)
        && ok;
    ok = readUpdate(file, settings, root) && ok;
    ok = readMissingPictures(file, settings) && ok;
    return readRightToLeft(file, settings) && ok;
}

// Names under /img/ left unserved on purpose, to show the window's failure picture: no warning.
bool Scenario::readMissingPictures(JsonFile &file, const QJsonObject &settings)
{
    if (!checkShape(file, settings, kKeyMissingPictures, true))
        return false;
    bool ok = true;
    const QJsonArray names = settings.value(QLatin1String(kKeyMissingPictures)).toArray();
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names.at(i).toString();
        // toString() gives an empty text for a number or null, so those are reported too.
        // icons/a.png is refused for its slash.
        if (names.at(i).isString() && !name.isEmpty() && !name.contains(QLatin1Char('/'))) {
            m_missingPictures.insert(name);
        } else {
            file.report(JsonLines::element(QLatin1String(kKeyMissingPictures), i),
                        QStringLiteral("must be a plain file name such as missing.png"));
            ok = false;
        }
    }
    return ok;
}

bool Scenario::readBindings(JsonFile &file, const QJsonObject &settings)
{
    if (!checkShape(file, settings, kKeyBindings, false))
        return false;
    bool ok = true;
    const QJsonObject bindings = settings.value(QLatin1String(kKeyBindings)).toObject();
    // Each key is a software code, each value the id of the member it is bound to, 0 included. A
    // bad value is reported and left out, and the others are still read.
    for (auto it = bindings.begin(); it != bindings.end(); ++it) {
        qint64 member = 0;
        if (file.wholeNumberValue(it.value(), JsonLines::member(QLatin1String(kKeyBindings), it.key()), 0, kMaxMemberId,
                                  &member))
            m_bindings.insert(it.key(), int(member));
        else
            ok = false;
    }
    return ok;
}

bool Scenario::readUpdate(JsonFile &file, const QJsonObject &settings, const QString &root)
{
    if (!checkShape(file, settings, kKeyUpdate, false))
        return false;
    // Needed although checkShape() passed: it also passes without the member, and the required
    // texts below would then be reported as missing.
    if (!settings.contains(QLatin1String(kKeyUpdate)))
        return true;
    const QJsonObject update = settings.value(QLatin1String(kKeyUpdate)).toObject();
    const QString path = QLatin1String(kKeyUpdate);
    QString version;
    QString package;
    bool ok = file.checkKeys(update, path, {QLatin1String(kKeyVersion), QLatin1String(kKeyFile)});
    ok = file.text(update, path, QLatin1String(kKeyVersion), true, &version) && ok;
    ok = file.text(update, path, QLatin1String(kKeyFile), true, &package) && ok;
    if (!ok)
        return false;
    // A relative name is taken from the scenario folder, not from the working directory; an
    // absolute one is kept as it is.
    const QString packagePath = QDir(root).absoluteFilePath(package);
    if (!QFileInfo(packagePath).isFile()) {
        file.report(JsonLines::member(path, QLatin1String(kKeyFile)), QStringLiteral("no such file: %1").arg(packagePath));
        return false;
    }
    setUpdate(version, packagePath);
    return true;
}

bool Scenario::readRightToLeft(JsonFile &file, const QJsonObject &settings)
{
    if (!checkShape(file, settings, kKeyRightToLeft, true))
        return false;
    if (!settings.contains(QLatin1String(kKeyRightToLeft)))
        return true;
    bool ok = true;
    // A given list replaces the default one instead of adding to it: a list with only Hebrew
    // leaves Arabic out, and an empty one leaves no right-to-left language.
    m_listRtlLanguages.clear();
    const QJsonArray names = settings.value(QLatin1String(kKeyRightToLeft)).toArray();
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).isString() && isLanguageName(names.at(i).toString())) {
            m_listRtlLanguages.append(names.at(i).toString());
        } else {
            file.report(JsonLines::element(QLatin1String(kKeyRightToLeft), i),
                        QStringLiteral("must be a language name such as Hebrew"));
            ok = false;
        }
    }
    return ok;
}

bool Scenario::loadMessages(const QString &root, ScenarioProblems *problems)
{
    const QFileInfoList files = filesIn(root, kMessagesDir, QStringLiteral("*.json"));
    const QString dir = QDir(root).filePath(QLatin1String(kMessagesDir));
    if (files.isEmpty()) {
        problems->add(dir, 0, QString(), QStringLiteral("holds no <Language>.json file"));
        return false;
    }
    bool ok = true;
    for (const QFileInfo &info : files) {
        if (!isLanguageName(info.completeBaseName())) {
            problems->add(info.filePath(), 0, QString(),
                          QStringLiteral("the file name must be a language name of letters, digits, - and _"));
            ok = false;
            continue;
        }
        ok = loadMessageFile(info.filePath(), info.completeBaseName(), problems) && ok;
    }
    // Asked only when all files loaded, as an unreadable default file would otherwise be reported
    // a second time as missing. The name must match in case here, though messagesFor() ignores
    // case.
    if (ok && !m_messages.contains(m_strDefaultLanguage)) {
        problems->add(QDir(root).filePath(QLatin1String(kSettingsFile)), 0, QLatin1String(kKeyDefaultLanguage),
                      QStringLiteral("there is no %1/%2.json").arg(dir, m_strDefaultLanguage));
        ok = false;
    }
    return ok;
}

bool Scenario::loadMessageFile(const QString &path, const QString &language, ScenarioProblems *problems)
{
    JsonFile file(path, path, problems);
    if (!file.read(kMaxMessageFileBytes))
        return false;
    const QJsonDocument &doc = file.document();
    // A list of messages, or an object that holds it as "messages".
    const QString base = doc.isArray() ? QString() : QLatin1String(kKeyMessages);
    if (doc.isObject()) {
        // base is "messages" here, the single key such an object may have. Nothing returns before
        // both tests are done, so a misspelt key is reported as unknown and "messages" as missing.
        const bool onlyMessages = file.checkKeys(doc.object(), QString(), {base});
        if (!doc.object().contains(base))
            file.report(QString(), QStringLiteral("\"messages\" is missing"));
        if (!onlyMessages || !doc.object().contains(base) || !checkShape(file, doc.object(), kKeyMessages, true))
            return false;
    }
    if (!doc.isArray() && !doc.isObject()) {
        file.report(QString(), QStringLiteral("must be a list of messages or {\"messages\": [...]}"));
        return false;
    }
    const QJsonArray array = doc.isArray() ? doc.array() : doc.object().value(base).toArray();
    Language messages;
    messages.messages.reserve(array.size());
    bool ok = true;
    for (int i = 0; i < array.size(); ++i) {
        // For a bare list base is empty and the paths read [0], [1]; for an object they read
        // messages[0], messages[1]. JsonLines keeps the lines under the same paths.
        const QString path = JsonLines::element(base, i);
        ScenarioMessage message;
        if (!array.at(i).isObject()) {
            file.report(path, QStringLiteral("a message must be an object {...}"));
            ok = false;
            continue;
        }
        if (!ScenarioMessage::read(file, array.at(i).toObject(), path, &message)) {
            ok = false;
            continue;
        }
        warnOfUnservedPictures(file, array.at(i).toObject(), path);
        // A pair given twice is answered with its first message, as the list shows it first.
        if (!messages.byPair.contains({message.id, message.pushId}))
            messages.byPair.insert({message.id, message.pushId}, messages.messages.size());
        // Appended after the index was taken, so size() above was this message's own position. The
        // pairs (5,1), (6,1), (5,1) give three list entries, while byPair holds (5,1) at 0 and
        // (6,1) at 1.
        messages.messages.append(message);
    }
    m_messages.insert(language, messages);
    return ok;
}

// The server knows every picture it serves under {base}/img/: an address there that it does
// not serve makes the window show its failure picture, which may be meant, so it only warns.
void Scenario::warnOfUnservedPictures(JsonFile &file, const QJsonObject &message, const QString &path) const
{
    // The check works on the message as written in the file, where {base} still stands; addresses
    // that begin otherwise are passed over.
    const QString prefix = QLatin1String(kBasePlaceholder) + QLatin1String(ServerRoutes::kPicturePrefix);
    for (const QString &key : ScenarioMessage::pictureFields()) {
        const QString address = message.value(key).toString();
        if (!address.startsWith(prefix))
            continue;
        // Only the path counts: a.png?v=2 becomes a.png, and percent codes are decoded.
        const QString name = QUrl(address.mid(prefix.size())).path();
        const bool drawn = std::any_of(m_drawnPictures.cbegin(), m_drawnPictures.cend(),
                                       [&name](const PictureSpec &picture) { return picture.file == name; });
        if (!drawn && !m_pictureFiles.contains(name) && !m_missingPictures.contains(name))
            file.warn(JsonLines::member(path, key),
                      QStringLiteral("the server serves no picture %1 under %2; the window will show its failure picture")
                          .arg(name, prefix));
    }
}

bool Scenario::loadPictureFiles(const QString &root, ScenarioProblems *problems)
{
    const QString dir = QDir(root).filePath(QLatin1String(kPicturesDir));
    if (!ScenarioPictures::readFiles(dir, dir, problems, &m_pictureFiles))
        return false;
    bool ok = true;
    // Drawn pictures and files share one set of names under /img/, so a name in both would be
    // ambiguous. This needs m_drawnPictures, which loadSettings() has filled before.
    for (const PictureSpec &picture : qAsConst(m_drawnPictures)) {
        if (m_pictureFiles.contains(picture.file)) {
            problems->add(dir + QLatin1Char('/') + picture.file, 0, QString(),
                          QStringLiteral("has the name of a drawn picture of scenario.json"));
            ok = false;
        }
    }
    return ok;
}

bool Scenario::loadLanguageFiles(const QString &root, ScenarioProblems *problems)
{
    bool ok = true;
    // A bad file is left out of m_languageFiles and the rest are still checked. A scenario without
    // language files passes, unlike one without message files.
    for (const QFileInfo &info : filesIn(root, kLanguageDir, QStringLiteral("*.ini"))) {
        if (!isLanguageName(info.completeBaseName())) {
            problems->add(info.filePath(), 0, QString(),
                          QStringLiteral("the file name must be a language name of letters, digits, - and _"));
            ok = false;
        } else if (LanguageFile::check(info.filePath(), info.filePath(), problems)) {
            m_languageFiles.insert(info.completeBaseName(), info.absoluteFilePath());
        } else {
            ok = false;
        }
    }
    return ok;
}

void Scenario::setBaseUrl(const QString &baseUrl)
{
    // To be called once, after load(): it rewrites the stored messages, so with the placeholder
    // gone a second address would find nothing to replace.
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it)
        for (ScenarioMessage &message : it.value().messages)
            message.wire = withBase(message.wire, baseUrl);
}

int Scenario::messageCount() const
{
    int count = 0;
    for (const Language &language : m_messages)
        count += language.messages.size();
    return count;
}

const Scenario::Language *Scenario::messagesFor(const QString &language) const
{
    // Ignores case, so a request for english finds the messages of English.json. An unknown
    // language gets the default one; nullptr comes back only when that was not loaded either. The
    // pointer leads into m_messages and must not be kept across changes to it.
    for (auto it = m_messages.constBegin(); it != m_messages.constEnd(); ++it)
        if (it.key().compare(language, Qt::CaseInsensitive) == 0)
            return &it.value();
    const auto fallback = m_messages.constFind(m_strDefaultLanguage);
    return fallback == m_messages.constEnd() ? nullptr : &fallback.value();
}

QJsonArray Scenario::messageList(const QString &language, const QString &memberId, const QString &softwareCode) const
{
    QJsonArray out;
    // Keeps the order of the file and leaves out messages for which reaches() says no. With
    // neither the language nor the default loaded the result is an empty list.
    if (const Language *messages = messagesFor(language))
        for (const ScenarioMessage &message : messages->messages)
            if (message.reaches(memberId, softwareCode))
                out.append(message.wire);
    return out;
}

QJsonArray Scenario::messagesByIds(const QString &language, const QString &memberId, const QString &softwareCode,
                                   const QVector<QPair<int, int>> &pairs) const
{
    QJsonArray out;
    const Language *messages = messagesFor(language);
    if (!messages)
        return out;
    // The answer follows the order of the pairs asked for, not that of the file. An unknown pair
    // is skipped without a report, so the answer can be shorter than the question.
    for (const auto &pair : pairs) {
        const auto found = messages->byPair.constFind(pair);
        if (found == messages->byPair.constEnd())
            continue;
        const ScenarioMessage &message = messages->messages.at(found.value());
        // reaches() is asked here as well, so that asking by id gives no more than the list does.
        if (message.reaches(memberId, softwareCode))
            out.append(message.wire);
    }
    return out;
}

int Scenario::boundMemberId(const QString &softwareCode) const
{
    // -1 stands for no binding and cannot clash with a setting, as readBindings() accepts 0 and
    // above.
    return m_bindings.value(softwareCode, -1);
}

void Scenario::addBinding(const QString &softwareCode, int memberId)
{
    // insert() replaces, so a binding added after load() overrides the one from scenario.json.
    m_bindings.insert(softwareCode, memberId);
}

// Checks nothing: readUpdate() makes sure that the file exists before it calls this, and other
// callers must see to it themselves. Called after load(), it overrides the scenario's own update.
void Scenario::setUpdate(const QString &version, const QString &packageFile)
{
    m_strUpdateVersion = version;
    m_strPackageFile = packageFile;
}
