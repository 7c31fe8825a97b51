#pragma once

#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "PictureSpec.h"
#include "ScenarioMessage.h"
#include "ScenarioPictures.h"

class JsonFile;
class ScenarioProblems;

/**
 * What the local message server answers, and the window texts the demo host
 * installs: messages per language, guest bindings, pictures to draw or serve from
 * files, an optional update package and language files.
 *
 * A scenario is a folder (the built-in one lives in the resources) with
 * messages/<Language>.json and optionally scenario.json, pictures/, language/ and a
 * package; docs/scenario.md describes every field. Loading checks all of it and
 * reports each problem with its file, line and field.
 */
class Scenario
{
public:
    static QString builtInRoot();
    /// The languages whose window texts the folder brings, from language/<Language>.ini.
    static QStringList languageFileNames(const QString &root);
    /// Whether a language name can be a file name and a query value as it is.
    static bool isLanguageName(const QString &name);

    /// Reads and checks the folder; false with the problems reported.
    bool load(const QString &root, ScenarioProblems *problems);
    /// Puts the server's address into every message; call once, after binding.
    void setBaseUrl(const QString &baseUrl);

    QString name() const { return m_strName; }
    QStringList languages() const { return m_messages.keys(); }
    int messageCount() const;
    /// The messages the list request gets for this user; an unknown language gets the default one's.
    QJsonArray messageList(const QString &language, const QString &memberId, const QString &softwareCode) const;
    /// The messages known under both ids of a pair, in the order asked, that the list would give this user.
    QJsonArray messagesByIds(const QString &language, const QString &memberId, const QString &softwareCode,
                             const QVector<QPair<int, int>> &pairs) const;
    /// The member bound to the guest, or -1.
    int boundMemberId(const QString &softwareCode) const;
    void addBinding(const QString &softwareCode, int memberId);

    const QVector<PictureSpec> &drawnPictures() const { return m_drawnPictures; }
    /// Served picture name to file, from the scenario's pictures/ folder.
    const QMap<QString, PictureFile> &pictureFiles() const { return m_pictureFiles; }

    QString updateVersion() const { return m_strUpdateVersion; }
    QString packageFile() const { return m_strPackageFile; }
    void setUpdate(const QString &version, const QString &packageFile);

    /// Language name to the path of its window-text file.
    const QMap<QString, QString> &languageFiles() const { return m_languageFiles; }
    /// The languages laid out right to left.
    const QStringList &rightToLeftLanguages() const { return m_listRtlLanguages; }

private:
    struct Language
    {
        QVector<ScenarioMessage> messages;
        /// The first message of each pair of ids, so that a fetch by id costs one lookup per pair.
        QHash<QPair<int, int>, int> byPair;
    };

    bool loadSettings(const QString &root, ScenarioProblems *problems);
    bool readSettings(JsonFile &file, const QString &root);
    bool readBindings(JsonFile &file, const QJsonObject &settings);
    bool readUpdate(JsonFile &file, const QJsonObject &settings, const QString &root);
    bool readRightToLeft(JsonFile &file, const QJsonObject &settings);
    bool readMissingPictures(JsonFile &file, const QJsonObject &settings);
    bool loadMessages(const QString &root, ScenarioProblems *problems);
    bool loadMessageFile(const QString &path, const QString &language, ScenarioProblems *problems);
    void warnOfUnservedPictures(JsonFile &file, const QJsonObject &message, const QString &path) const;
    bool loadPictureFiles(const QString &root, ScenarioProblems *problems);
    bool loadLanguageFiles(const QString &root, ScenarioProblems *problems);
    const Language *messagesFor(const QString &language) const;

    QString m_strName;
    QString m_strDefaultLanguage;
    QMap<QString, Language> m_messages;
    QMap<QString, int> m_bindings;
    QVector<PictureSpec> m_drawnPictures;
    QMap<QString, PictureFile> m_pictureFiles;
    QString m_strUpdateVersion;
    QString m_strPackageFile;
    QMap<QString, QString> m_languageFiles;
    QStringList m_listRtlLanguages;
    QSet<QString> m_missingPictures;
};
