#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include "PictureSpec.h"

/**
 * What the local message server answers: messages per language, guest bindings,
 * pictures to draw or serve from files, and an optional update package.
 *
 * A scenario is a folder (the built-in one lives in the resources) with
 * scenario.json, messages/<Language>.json and optionally pictures/ and a package.
 * Message objects are sent as written, with "{base}" replaced by the server's
 * address; the keys "audience", "member_ids", "software_codes" and "age_days"
 * steer the server and are not sent.
 */
class Scenario
{
public:
    static QString builtInRoot();

    bool load(const QString &root, QString *error);
    /// Puts the server's address into every message; call once, after binding.
    void setBaseUrl(const QString &baseUrl);

    QString name() const { return m_strName; }
    QStringList languages() const { return m_messages.keys(); }
    /// The messages the list request gets for this user; an unknown language gets the default one's.
    QJsonArray messageList(const QString &language, const QString &memberId,
                           const QString &softwareCode) const;
    /// The messages known under both ids of a pair, in the order asked, that the list would give this user.
    QJsonArray messagesByIds(const QString &language, const QString &memberId, const QString &softwareCode,
                             const QVector<QPair<int, int>> &pairs) const;
    /// The member bound to the guest, or -1.
    int boundMemberId(const QString &softwareCode) const;
    void addBinding(const QString &softwareCode, int memberId);

    const QVector<PictureSpec> &drawnPictures() const { return m_drawnPictures; }
    /// Served picture name to file path, from the scenario's pictures/ folder.
    const QMap<QString, QString> &pictureFiles() const { return m_pictureFiles; }

    QString updateVersion() const { return m_strUpdateVersion; }
    QString packageFile() const { return m_strPackageFile; }
    void setUpdate(const QString &version, const QString &packageFile);

private:
    struct Message
    {
        QJsonObject wire;
        QString audience;
        QStringList memberIds;
        QStringList softwareCodes;
    };
    struct Language
    {
        QVector<Message> messages;
        /// The first message of each pair of ids, so that a fetch by id costs one lookup per pair.
        QHash<QPair<int, int>, int> byPair;
    };

    bool loadSettings(const QString &root, QString *error);
    bool loadMessages(const QString &root, QString *error);
    void loadPictureFiles(const QString &root);
    const Language *messagesFor(const QString &language) const;
    static bool reaches(const Message &message, const QString &memberId, const QString &softwareCode);
    static Message messageFromJson(const QJsonObject &object);

    QString m_strName;
    QString m_strDefaultLanguage;
    QMap<QString, Language> m_messages;
    QMap<QString, int> m_bindings;
    QVector<PictureSpec> m_drawnPictures;
    QMap<QString, QString> m_pictureFiles;
    QString m_strUpdateVersion;
    QString m_strPackageFile;
};
