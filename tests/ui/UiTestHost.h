#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "FakeHost.h"
#include "LoopbackServer.h"
#include "plugin/CMessageManager.h"

class QImage;
class QLabel;
class QWidget;

namespace uitest {

/// One message as the message server sends it.
struct TestMessage
{
    int id = 0;
    int push = 0;
    QString title;
    QString content;
    uint effective = 0;
    bool top = false;
    bool pop = false;
    QString thumbnail;
    QString image;
    QString openUrl;
    int coupon = 0;
};

/// Stands in for the system browser: records every link handed to it.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

/// One call of the host's analytics callback.
struct AnalyticsCall
{
    QString endpoint;
    QList<QString> row;
    int count = 0;
};

/**
 * A fake host with its skin, a loopback message server and a manager that loads its
 * list from that server through the real load pipeline.
 */
class UiTestHost
{
public:
    UiTestHost();
    ~UiTestHost();

    /// Lays out the host, starts the server and initialises the manager for the language.
    /// The list URL is the server's base URL followed by msgTarget.
    bool start(const QString &language = QStringLiteral("English"),
               const QString &msgTarget = QLatin1String(mctest::FakeHost::kMsgTarget));
    /// Serves the messages (as the list and as the fetch by id) and waits for a finished load.
    bool load(const QList<TestMessage> &messages);
    /// Serves a list reply with code 500 and waits for the failed load.
    bool loadFailing();
    /// Starts a load whose list request is never answered: the manager stays loading.
    bool startHangingLoad();

    QString url(const QByteArray &path) const;
    /// Message id: title "m<id>", a text, an effective time rising with the id and a picture
    /// at /image/<id>; no icon, no link.
    TestMessage message(int id) const;
    /// Analytics calls since start(), or since the last clearAnalytics().
    const QList<AnalyticsCall> &analytics() const { return m_calls; }
    /// The action of each analytics call, without its key.
    QStringList analyticsActions() const;
    void clearAnalytics() { m_calls.clear(); }

    mctest::FakeHost host;
    mctest::LoopbackServer server;
    CMessageManager manager;

private:
    bool writeUrlConfig(const QString &msgTarget);
    bool waitForLoad(int expectedState);

    QList<AnalyticsCall> m_calls;
};

/// Counts the opens and reads of one file through inotify, so a test can prove nothing read it.
class FileOpenWatch
{
public:
    explicit FileOpenWatch(const QString &path);
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch &) = delete;
    FileOpenWatch &operator=(const FileOpenWatch &) = delete;

    bool isWatching() const { return m_fd >= 0 && m_watch >= 0; }
    /// Events since the watch began; 0 when the file was neither opened nor read.
    int events() const;

private:
    int m_fd = -1;
    int m_watch = -1;
};

/// The message list reply of the server: every member given as text.
QByteArray listReply(const QList<TestMessage> &messages);
/// "title_yyyy/MM/dd" of the effective time in local time.
QString eventLabel(const TestMessage &message);
QByteArray pngBytes(const QImage &image);
QByteArray pngBytes(const QSize &size, const QColor &colour);
/// A PNG whose pixels barely compress, as a photograph's do, so that decoding it takes a while.
QByteArray busyPngBytes(const QSize &size);
/// An animated GIF made by the fake host's skin writer.
QByteArray gifBytes(const mctest::FakeHost &host);
/// Markup of tables nested depth deep around one word.
QString nestedTables(int depth);
bool writeFile(const QString &path, const QByteArray &data);
/// True when the label draws its text exactly as a label of that text format and the same
/// font, size, alignment and wrapping draws it.
bool drawsAs(const QLabel *label, Qt::TextFormat format);
/// drawsAs() plain text: markup in it is shown as written.
bool showsPlainText(const QLabel *label);
/// Where the widget, rendered as on screen, shows pixels of that colour: the bounding
/// rectangle in logical pixels (device pixels divided by the widget's pixel ratio); empty when none.
QRectF paintedRect(QWidget *widget, const QColor &colour);
/// The same, for an image rendered at that pixel ratio.
QRectF paintedRect(const QImage &image, const QColor &colour, qreal ratio);

} // namespace uitest
