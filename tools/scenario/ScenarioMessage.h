#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class JsonFile;

/**
 * One message of a scenario: the members sent to the plug-in, all texts, and the
 * server's own fields that choose who gets it.
 */
struct ScenarioMessage
{
    QJsonObject wire;
    int id = 0;
    int pushId = 0;
    /// "all", "guest" or "member".
    QString audience;
    QStringList memberIds;
    QStringList softwareCodes;

    /// The message at `path` of the file; false after reporting each problem.
    static bool read(JsonFile &file, const QJsonObject &object, const QString &path, ScenarioMessage *out);
    /// Whether the list gives this message to the user.
    bool reaches(const QString &memberId, const QString &softwareCode) const;
    /// The member names a message may have.
    static QStringList fieldNames();
    /// The members that hold a picture's address.
    static QStringList pictureFields();
};
