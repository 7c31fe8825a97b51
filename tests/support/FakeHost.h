#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

namespace mctest {

/**
 * Stands in for the host application: its installation files next to the test
 * binary, its properties on the application object and a work directory.
 *
 * Test binaries live at testbin/<name>/MacOS/<name>, so "../Resources" belongs to
 * one test alone; construction wipes it and lays out an empty installation. The
 * destructor clears the host properties and leaves the files for inspection.
 */
class FakeHost
{
public:
    /// Paths of the server endpoints in the URL configuration, and their targets as written there.
    static constexpr char kMsgPath[] = "/msg";
    static constexpr char kMsgTarget[] = "/msg?pid=1";
    static constexpr char kMsgByIdPath[] = "/msg_by_id";
    static constexpr char kMsgByIdTarget[] = "/msg_by_id?pid=1";
    static constexpr char kCheckBindPath[] = "/check_bind";
    static constexpr char kCheckBindTarget[] = "/check_bind?information_sources=7&x=1";
    static constexpr char kUpdatePath[] = "/update";
    static constexpr char kUpdateTarget[] = "/update?pid=1";

    /// Frames of the skin's "loading.gif" and the side of every skin picture, in pixels.
    static constexpr int kLoadingFrameCount = 3;
    static constexpr int kSkinPictureSide = 16;

    FakeHost();
    ~FakeHost();

    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    /// The application directory, as the plug-in sees it.
    QString appDir() const;
    /// The cleaned absolute path of appDir() + "/../Resources".
    QString resourcesDir() const;
    /// A fresh writable directory owned by this object, for InitDir.
    QString workDir() const;

    /// MessageCenter/conf/url_config.ini with group [url] pointing at baseUrl, then extraGroups as raw INI text.
    bool writeUrlConfig(const QString &baseUrl, const QString &extraGroups = {});
    /// Writes bytes to a path relative to resourcesDir(), creating folders; refuses paths that leave it.
    bool writeFile(const QString &relativeToResources, const QByteArray &bytes);
    /// Member/temp.dat, empty.
    bool writeTestMarker();
    /// Member/testEx.ini, group [RequestHeader], one raw "name=value" line per entry.
    bool writeRequestHeaders(const QList<QPair<QString, QString>> &headers);
    /// The site code file "domain" in the application directory.
    bool writeDomain(const QByteArray &bytes);
    void removeDomain();
    /// "loading.gif" (animated), "failed.png" and "empty.png" in MessageCenter/skin/.
    bool writeSkin();
    /// MessageCenter/language/<language>.ini, group [language], UTF-8.
    bool writeLanguage(const QString &language, const QMap<QString, QString> &texts);

    /// "guest_uuid", and "record_guest_info" so that loading may go ahead.
    void setGuest(const QString &uuid);
    void setMember(int id, const QString &token);
    void setInstallTime(const QString &text);
    void setShowDebugInfo(bool on);
    /// Removes every host property set above.
    void clearProperties();

private:
    void layOutResources();
    QString domainPath() const;

    QTemporaryDir m_workDir;
};

} // namespace mctest
