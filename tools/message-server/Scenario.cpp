/*
 * Loads a scenario folder into memory and answers lookups on it: which messages a user gets, which
 * member a software code is bound to, and which update is offered. Loading goes from settings to
 * messages to picture files and stops at the first error. Each message is split into targeting
 * rules, kept apart, and the JSON object that is sent out. setBaseUrl must follow load, since it
 * rewrites the messages already held. Both message queries choose a language through messagesFor
 * and filter through reaches, so they apply the same rules to a user.
 */
#include "Scenario.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace {
// The ":/" prefix is a Qt resource path, which QFile and QDir read like an ordinary folder.
const char kBuiltInRoot[] = ":/default-scenario";
const char kSettingsFile[] = "scenario.json";
const char kMessagesDir[] = "messages";
const char kPicturesDir[] = "pictures";

const char kKeyName[] = "name";
const char kKeyDefaultLanguage[] = "default_language";
const char kKeyBindings[] = "bindings";
const char kKeyPictures[] = "pictures";
const char kKeyUpdate[] = "update";
const char kKeyVersion[] = "version";
const char kKeyFile[] = "file";
const char kKeyKind[] = "kind";
const char kKeyText[] = "text";
const char kKeyColour[] = "colour";
const char kKeyWidth[] = "width";
const char kKeyHeight[] = "height";
const char kKeyFrames[] = "frames";
const char kKeyMessages[] = "messages";

const char kKeyAudience[] = "audience";
const char kKeyMemberIds[] = "member_ids";
const char kKeySoftwareCodes[] = "software_codes";
const char kKeyAgeDays[] = "age_days";
const char kKeyId[] = "id";
const char kKeyPushId[] = "push_message_id";
const char kKeyEffectiveTime[] = "effective_time";

const char kAudienceGuest[] = "guest";
const char kAudienceMember[] = "member";
// Stands in message texts for the server's address until setBaseUrl replaces it.
const char kBasePlaceholder[] = "{base}";
const char kDefaultLanguage[] = "English";
constexpr qint64 kSecondsPerDay = 86400;

bool readJsonFile(const QString &path, QJsonDocument *doc, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QJsonParseError parseError;
    *doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: %2 at offset %3").arg(path, parseError.errorString()).arg(parseError.offset);
        return false;
    }
    return true;
}

// Accepts numbers as well as text, so ids may be written either way. The 'f' format with no
// decimals keeps 1234567 as "1234567"; the default format would give "1.23457e+06". A value that
// is not an array gives an empty list, which reaches takes as no restriction.
QStringList textList(const QJsonValue &value)
{
    QStringList out;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array)
        out.append(item.isDouble() ? QString::number(item.toDouble(), 'f', 0) : item.toString());
    return out;
}

// Reads 42 and "42" alike. A fraction such as 12.5, a number outside int or unreadable text gives
// the fallback.
int intFromValue(const QJsonValue &value, int fallback)
{
    if (value.isDouble())
        return value.toInt(fallback);
    bool ok = false;
    const int n = value.toString().toInt(&ok);
    return ok ? n : fallback;
}

// Replaces the placeholder in top-level strings only; nested objects and arrays are copied as they
// are. "{base}/a.png" becomes the base URL followed by "/a.png".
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

// The list carries ids as text; a scenario may still hold numbers to try bad input.
int wireInt(const QJsonObject &object, const char *key)
{
    // Text "7" gives 7, but a JSON number gives 0, because toString() returns empty text for it.
    // Missing keys and unreadable text give 0 too.
    return object.value(QLatin1String(key)).toString().toInt();
}
}

QString Scenario::builtInRoot()
{
    return QLatin1String(kBuiltInRoot);
}

// On false, error holds the reason and the object may be partly filled.
bool Scenario::load(const QString &root, QString *error)
{
    if (!QFileInfo(root).isDir()) {
        *error = QStringLiteral("%1 is not a folder").arg(root);
        return false;
    }
    if (!loadSettings(root, error) || !loadMessages(root, error))
        return false;
    loadPictureFiles(root);
    return true;
}

// The settings file is optional: without it the folder's name and the default language stand, and
// there are no bindings, drawn pictures or update from here. A file that exists but is not a JSON
// object fails the load.
bool Scenario::loadSettings(const QString &root, QString *error)
{
    m_strName = QFileInfo(root).fileName();
    m_strDefaultLanguage = QLatin1String(kDefaultLanguage);
    const QString path = root + QLatin1Char('/') + QLatin1String(kSettingsFile);
    if (!QFile::exists(path))
        return true;
    QJsonDocument doc;
    if (!readJsonFile(path, &doc, error))
        return false;
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: not a JSON object").arg(path);
        return false;
    }
    const QJsonObject settings = doc.object();
    m_strName = settings.value(QLatin1String(kKeyName)).toString(m_strName);
    m_strDefaultLanguage = settings.value(QLatin1String(kKeyDefaultLanguage)).toString(m_strDefaultLanguage);

    const QJsonObject bindings = settings.value(QLatin1String(kKeyBindings)).toObject();
    for (auto it = bindings.begin(); it != bindings.end(); ++it) {
        const int member = intFromValue(it.value(), -1);
        // Negative ids are dropped, as boundMemberId uses -1 for a code without a binding.
        if (member >= 0)
            m_bindings.insert(it.key(), member);
    }

    const QJsonArray pictures = settings.value(QLatin1String(kKeyPictures)).toArray();
    for (const QJsonValue &value : pictures) {
        const QJsonObject object = value.toObject();
        PictureSpec picture;
        picture.file = object.value(QLatin1String(kKeyFile)).toString();
        picture.kind = object.value(QLatin1String(kKeyKind)).toString();
        picture.text = object.value(QLatin1String(kKeyText)).toString();
        picture.colour = QColor(object.value(QLatin1String(kKeyColour)).toString());
        // Missing sides become 0, which PictureFactory::sizeOf replaces with the kind's usual
        // size.
        picture.size = QSize(object.value(QLatin1String(kKeyWidth)).toInt(), object.value(QLatin1String(kKeyHeight)).toInt());
        picture.frames = object.value(QLatin1String(kKeyFrames)).toInt(1);
        // An entry that is not an object fails here too, since its file name reads as empty.
        if (picture.file.isEmpty() || picture.file.contains(QLatin1Char('/'))) {
            *error = QStringLiteral("%1: a picture needs a plain file name").arg(path);
            return false;
        }
        m_drawnPictures.append(picture);
    }

    const QJsonObject update = settings.value(QLatin1String(kKeyUpdate)).toObject();
    const QString packageFile = update.value(QLatin1String(kKeyFile)).toString();
    // A relative file name is resolved against the scenario folder; an absolute one is kept.
    if (!packageFile.isEmpty())
        setUpdate(update.value(QLatin1String(kKeyVersion)).toString(),
                  QDir(root).absoluteFilePath(packageFile));
    return true;
}

// Reads one language per file, named by the file name without ".json". One unreadable file fails
// the whole load, and so does a folder without any.
bool Scenario::loadMessages(const QString &root, QString *error)
{
    const QDir dir(root + QLatin1Char('/') + QLatin1String(kMessagesDir));
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        *error = QStringLiteral("%1 holds no <Language>.json file").arg(dir.path());
        return false;
    }
    for (const QFileInfo &info : files) {
        QJsonDocument doc;
        if (!readJsonFile(info.filePath(), &doc, error))
            return false;
        // A file is either a bare array or an object with a "messages" array. An object without
        // one gives a language with no messages, which still counts as found and so does not fall
        // back to the default.
        const QJsonArray array = doc.isArray() ? doc.array()
                                               : doc.object().value(QLatin1String(kKeyMessages)).toArray();
        Language language;
        language.messages.reserve(array.size());
        for (const QJsonValue &value : array) {
            const Message message = messageFromJson(value.toObject());
            // The index is built from the wire ids now; setBaseUrl later changes the texts but
            // does not rebuild it.
            const QPair<int, int> pair{wireInt(message.wire, kKeyId), wireInt(message.wire, kKeyPushId)};
            // A pair given twice is answered with its first message, as the list shows it first.
            if (!language.byPair.contains(pair))
                language.byPair.insert(pair, language.messages.size());
            // Must come after the insert above, which uses the size before appending as this
            // message's position.
            language.messages.append(message);
        }
        m_messages.insert(info.completeBaseName(), language);
    }
    return true;
}

// Records paths only and reads no contents. A missing folder simply adds nothing, and subfolders
// are not searched.
void Scenario::loadPictureFiles(const QString &root)
{
    const QDir dir(root + QLatin1Char('/') + QLatin1String(kPicturesDir));
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &info : files)
        m_pictureFiles.insert(info.fileName(), info.absoluteFilePath());
}

Scenario::Message Scenario::messageFromJson(const QJsonObject &object)
{
    Message message;
    message.audience = object.value(QLatin1String(kKeyAudience)).toString();
    message.memberIds = textList(object.value(QLatin1String(kKeyMemberIds)));
    message.softwareCodes = textList(object.value(QLatin1String(kKeySoftwareCodes)));
    message.wire = object;
    // These four keys steer the server and must not reach the client.
    message.wire.remove(QLatin1String(kKeyAudience));
    message.wire.remove(QLatin1String(kKeyMemberIds));
    message.wire.remove(QLatin1String(kKeySoftwareCodes));
    message.wire.remove(QLatin1String(kKeyAgeDays));
    if (!object.contains(QLatin1String(kKeyEffectiveTime))) {
        // Turns an age into a Unix time, fixed at load: 1.5 days is 129600 seconds before now. No
        // age means now, a negative one lies in the future, and an explicit effective_time takes
        // precedence over both.
        const qint64 age = qint64(object.value(QLatin1String(kKeyAgeDays)).toDouble() * kSecondsPerDay);
        message.wire.insert(QLatin1String(kKeyEffectiveTime),
                            QString::number(QDateTime::currentSecsSinceEpoch() - age));
    }
    return message;
}

// The placeholders are gone after the first call, so a later call with another address finds
// nothing to replace.
void Scenario::setBaseUrl(const QString &baseUrl)
{
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it)
        for (Message &message : it.value().messages)
            message.wire = withBase(message.wire, baseUrl);
}

// Ignores case for the requested language, so "english" finds "English", but the default must
// match its file name exactly. Returns null when neither exists. The pointer leads into m_messages
// and is good only while that is unchanged.
const Scenario::Language *Scenario::messagesFor(const QString &language) const
{
    for (auto it = m_messages.constBegin(); it != m_messages.constEnd(); ++it)
        if (it.key().compare(language, Qt::CaseInsensitive) == 0)
            return &it.value();
    const auto fallback = m_messages.constFind(m_strDefaultLanguage);
    return fallback == m_messages.constEnd() ? nullptr : &fallback.value();
}

// Every rule must pass, and an empty one restricts nobody. An empty member id means a guest. With
// audience "member" and ids ["42"], a guest fails on the audience, member 7 on the ids, and member
// 42 goes on to the software codes. Other audience values let both groups through.
bool Scenario::reaches(const Message &message, const QString &memberId, const QString &softwareCode)
{
    const bool signedIn = !memberId.isEmpty();
    if (message.audience == QLatin1String(kAudienceGuest) && signedIn)
        return false;
    if (message.audience == QLatin1String(kAudienceMember) && !signedIn)
        return false;
    if (!message.memberIds.isEmpty() && !message.memberIds.contains(memberId))
        return false;
    return message.softwareCodes.isEmpty() || message.softwareCodes.contains(softwareCode);
}

// Keeps the order of the language's file; an unknown language without a default gives an empty
// array.
QJsonArray Scenario::messageList(const QString &language, const QString &memberId,
                                 const QString &softwareCode) const
{
    QJsonArray out;
    if (const Language *messages = messagesFor(language))
        for (const Message &message : messages->messages)
            if (reaches(message, memberId, softwareCode))
                out.append(message.wire);
    return out;
}

// Answers in the order of the pairs asked for, and repeats a message if its pair is repeated.
// Unknown pairs are skipped without an error.
QJsonArray Scenario::messagesByIds(const QString &language, const QString &memberId, const QString &softwareCode,
                                  const QVector<QPair<int, int>> &pairs) const
{
    QJsonArray out;
    const Language *messages = messagesFor(language);
    if (!messages)
        return out;
    for (const auto &pair : pairs) {
        const auto found = messages->byPair.constFind(pair);
        if (found == messages->byPair.constEnd())
            continue;
        const Message &message = messages->messages.at(found.value());
        // Tested again so that knowing an id does not bring a message the list would withhold.
        if (reaches(message, memberId, softwareCode))
            out.append(message.wire);
    }
    return out;
}

int Scenario::boundMemberId(const QString &softwareCode) const
{
    return m_bindings.value(softwareCode, -1);
}

// Replaces an existing binding for the code, so a call after load overrides the settings file.
void Scenario::addBinding(const QString &softwareCode, int memberId)
{
    m_bindings.insert(softwareCode, memberId);
}

// Stores both values unchecked; a call after load replaces the scenario's own update.
void Scenario::setUpdate(const QString &version, const QString &packageFile)
{
    m_strUpdateVersion = version;
    m_strPackageFile = packageFile;
}
