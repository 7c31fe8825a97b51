/*
 * Checks one message object of a scenario and splits it in two: the JSON that goes to the plug-in,
 * and the fields that decide who gets it. read() runs its checks on the object as written, copies
 * it to wire, takes the server's own fields out and fills in a missing effective time. A failed
 * check does not stop the later ones, so one load can show several problems of a message.
 * reaches() then works only with the audience and the two lists that read() stored.
 */
#include "ScenarioMessage.h"

#include <limits>

#include <QDateTime>
#include <QJsonArray>

#include "JsonFile.h"
#include "JsonLines.h"

namespace {
const char kKeyId[] = "id";
const char kKeyPushId[] = "push_message_id";
const char kKeyCouponId[] = "coupon_id";
const char kKeyTitle[] = "title";
const char kKeyContent[] = "content";
const char kKeyEffectiveTime[] = "effective_time";
const char kKeyThumbnail[] = "thumbnail_url";
const char kKeyImage[] = "image_url";
const char kKeyOpen[] = "open_url";
const char kKeyIsPop[] = "is_pop";
const char kKeyIsTop[] = "is_top";
// These last four fields belong to the server: read() removes them from wire, so the plug-in does
// not get them.
const char kKeyAudience[] = "audience";
const char kKeyMemberIds[] = "member_ids";
const char kKeySoftwareCodes[] = "software_codes";
const char kKeyAgeDays[] = "age_days";

const char kAudienceAll[] = "all";
const char kAudienceGuest[] = "guest";
const char kAudienceMember[] = "member";
constexpr qint64 kSecondsPerDay = 86400;
// At this limit the age is 36500 * 86400 = 3153600000 seconds, which no longer fits an int; both
// factors are qint64 for that reason.
constexpr qint64 kMaxAgeDays = 36500;
constexpr qint64 kIntMin = std::numeric_limits<int>::min();
constexpr qint64 kIntMax = std::numeric_limits<int>::max();

const QStringList &plainTextKeys()
{
    static const QStringList keys = {QLatin1String(kKeyTitle), QLatin1String(kKeyContent), QLatin1String(kKeyThumbnail),
                                     QLatin1String(kKeyImage), QLatin1String(kKeyOpen)};
    return keys;
}

// Members that the plug-in converts to numbers: decimal text, so that what it reads is what was meant.
const QStringList &numberTextKeys()
{
    static const QStringList keys = {QLatin1String(kKeyId), QLatin1String(kKeyPushId), QLatin1String(kKeyCouponId),
                                     QLatin1String(kKeyEffectiveTime), QLatin1String(kKeyIsPop),
                                     QLatin1String(kKeyIsTop)};
    return keys;
}

// A flag is a number in text that the plug-in reads as "not 0" (is_pop) or "exactly 1" (is_top).
bool readFlag(JsonFile &file, const QJsonObject &object, const QString &path, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    // Stays false for a value that is not a text, so a bare 1 is refused with the hint about
    // double quotes, while "yes" gets the shorter one. Any text that toInt() can parse passes.
    bool ok = false;
    if (value.isString())
        value.toString().toInt(&ok);
    if (!ok)
        file.report(JsonLines::member(path, key),
                    value.isString() ? QStringLiteral("write \"0\" or \"1\"") : QStringLiteral("write \"0\" or \"1\", in double quotes"));
    return ok;
}

// Checks the members that hold numbers as text and keeps id and push_message_id as ints for
// lookups. The others are only checked here; their text reaches the plug-in through wire.
bool readNumberTexts(JsonFile &file, const QJsonObject &object, const QString &path, ScenarioMessage *out)
{
    bool ok = true;
    for (const QString &key : numberTextKeys()) {
        if (key == QLatin1String(kKeyIsPop) || key == QLatin1String(kKeyIsTop)) {
            ok = readFlag(file, object, path, key) && ok;
            continue;
        }
        QString text;
        if (!file.text(object, path, key, key == QLatin1String(kKeyId), &text)) {
            ok = false;
            continue;
        }
        // An optional member that is absent has no number to check; going on would report a field
        // the author never wrote.
        if (!object.contains(key))
            continue;
        // An effective time may use the full unsigned 32-bit range, up to 4294967295; the ids must
        // fit an int, which also makes the casts below lossless.
        const qint64 max = key == QLatin1String(kKeyEffectiveTime) ? std::numeric_limits<uint>::max() : kIntMax;
        qint64 number = 0;
        if (!file.wholeNumberValue(text, JsonLines::member(path, key), kIntMin, max, &number)) {
            ok = false;
            continue;
        }
        if (key == QLatin1String(kKeyId))
            out->id = int(number);
        else if (key == QLatin1String(kKeyPushId))
            out->pushId = int(number);
    }
    return ok;
}

// Only checks the texts: the values read here are dropped, since wire takes them from the object
// itself. A title of nothing but spaces counts as empty.
bool readTexts(JsonFile &file, const QJsonObject &object, const QString &path)
{
    bool ok = true;
    for (const QString &key : plainTextKeys()) {
        QString text;
        const bool required = key == QLatin1String(kKeyTitle);
        if (!file.text(object, path, key, required, &text)) {
            ok = false;
        } else if (required && text.trimmed().isEmpty()) {
            file.report(JsonLines::member(path, key), QStringLiteral("must not be empty"));
            ok = false;
        }
    }
    return ok;
}

// Appends the entries of an optional list to out and goes on past a bad one, so that each gets its
// own report. An absent list leaves out empty, which reaches() takes as no restriction.
bool readTextList(JsonFile &file, const QJsonObject &object, const QString &path, const QString &key, bool numbers,
                  QStringList *out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    const QString field = JsonLines::member(path, key);
    if (!value.isArray()) {
        file.report(field, numbers ? QStringLiteral("must be a list of member ids") : QStringLiteral("must be a list of texts"));
        return false;
    }
    bool ok = true;
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        qint64 number = 0;
        if (numbers && file.wholeNumberValue(array.at(i), JsonLines::element(field, i), 0, kIntMax, &number)) {
            // Member ids are kept as plain decimal text, 7 as "7", because reaches() compares them
            // with the user's id as text.
            out->append(QString::number(number));
        } else if (!numbers && array.at(i).isString()) {
            out->append(array.at(i).toString());
        } else {
            // Only the text case is reported here; wholeNumberValue() was given the field and
            // reports a bad number itself, so a second report would repeat it.
            if (!numbers)
                file.report(JsonLines::element(field, i), QStringLiteral("must be a text"));
            ok = false;
        }
    }
    return ok;
}

bool readAudience(JsonFile &file, const QJsonObject &object, const QString &path, ScenarioMessage *out)
{
    const QStringList audiences = {QLatin1String(kAudienceAll), QLatin1String(kAudienceGuest),
                                   QLatin1String(kAudienceMember)};
    // Set before the read, so that a message without an audience passes the check below as "all".
    out->audience = QLatin1String(kAudienceAll);
    if (!file.text(object, path, QLatin1String(kKeyAudience), false, &out->audience))
        return false;
    if (audiences.contains(out->audience))
        return true;
    file.report(JsonLines::member(path, QLatin1String(kKeyAudience)),
                QStringLiteral("must be one of %1").arg(audiences.join(QLatin1String(", "))));
    return false;
}

// A message without an effective time was made "age_days" days ago (default: now).
bool readEffectiveTime(JsonFile &file, const QJsonObject &object, const QString &path, QJsonObject *wire)
{
    const bool hasAge = object.contains(QLatin1String(kKeyAgeDays));
    if (hasAge && object.contains(QLatin1String(kKeyEffectiveTime))) {
        file.report(JsonLines::member(path, QLatin1String(kKeyAgeDays)),
                    QStringLiteral("give either age_days or effective_time, not both"));
        return false;
    }
    qint64 age = 0;
    const QJsonValue ageValue = object.value(QLatin1String(kKeyAgeDays));
    // Checked apart from the range, because wholeNumberValue() also takes numbers in text: "3" in
    // quotes is refused here, 3 is accepted.
    if (hasAge && !ageValue.isDouble()) {
        file.report(JsonLines::member(path, QLatin1String(kKeyAgeDays)), QStringLiteral("must be a number of days"));
        return false;
    }
    if (hasAge && !file.wholeNumberValue(ageValue, JsonLines::member(path, QLatin1String(kKeyAgeDays)), 0,
                                         kMaxAgeDays, &age))
        return false;
    // The time is worked out once, when the message is read: an age of 2 gives the current time
    // minus 172800 seconds, written as text like the other numbers in wire.
    if (!object.contains(QLatin1String(kKeyEffectiveTime)))
        wire->insert(QLatin1String(kKeyEffectiveTime),
                     QString::number(QDateTime::currentSecsSinceEpoch() - age * kSecondsPerDay));
    return true;
}
}

QStringList ScenarioMessage::pictureFields()
{
    return {QLatin1String(kKeyThumbnail), QLatin1String(kKeyImage)};
}

// Must name each member that read() handles, since checkKeys() compares the object with this list;
// a new field has to be added to one of the key lists or here.
QStringList ScenarioMessage::fieldNames()
{
    return plainTextKeys() + numberTextKeys()
        + QStringList{QLatin1String(kKeyAudience), QLatin1String(kKeyMemberIds), QLatin1String(kKeySoftwareCodes),
                      QLatin1String(kKeyAgeDays)};
}

bool ScenarioMessage::read(JsonFile &file, const QJsonObject &object, const QString &path, ScenarioMessage *out)
{
    bool ok = file.checkKeys(object, path, fieldNames());
    // The call stands before "&& ok" in each of these lines, so that it runs even after an earlier
    // failure; the other way round, the first problem would hide the rest.
    ok = readNumberTexts(file, object, path, out) && ok;
    ok = readTexts(file, object, path) && ok;
    ok = readAudience(file, object, path, out) && ok;
    ok = readTextList(file, object, path, QLatin1String(kKeyMemberIds), true, &out->memberIds) && ok;
    ok = readTextList(file, object, path, QLatin1String(kKeySoftwareCodes), false, &out->softwareCodes) && ok;
    // The copy must come before readEffectiveTime(), which adds its member to wire; copying later
    // would overwrite it. wire is filled even when the result is false.
    out->wire = object;
    for (const char *key : {kKeyAudience, kKeyMemberIds, kKeySoftwareCodes, kKeyAgeDays})
        out->wire.remove(QLatin1String(key));
    ok = readEffectiveTime(file, object, path, &out->wire) && ok;
    return ok;
}

// All conditions must hold together, and an empty memberId stands for a guest. With audience "all"
// and member_ids [7], the user "7" passes this part, while "8" and a guest do not.
bool ScenarioMessage::reaches(const QString &memberId, const QString &softwareCode) const
{
    const bool signedIn = !memberId.isEmpty();
    if (audience == QLatin1String(kAudienceGuest) && signedIn)
        return false;
    if (audience == QLatin1String(kAudienceMember) && !signedIn)
        return false;
    if (!memberIds.isEmpty() && !memberIds.contains(memberId))
        return false;
    return softwareCodes.isEmpty() || softwareCodes.contains(softwareCode);
}
