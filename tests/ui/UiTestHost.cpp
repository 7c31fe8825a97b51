/*
 * Sets up what the window tests share: a fake host on disk, a loopback server and a real message
 * manager wired to both, plus helpers that make replies and pictures and examine what was painted.
 * start() has to succeed before a load; load() and loadFailing() then script the server's reply,
 * run the manager's own load and wait for its signal, while startHangingLoad() returns with the
 * request still open. Analytics calls collect in m_calls until a test clears them. The free
 * functions below keep no state, and FileOpenWatch owns one inotify descriptor for its lifetime.
 */
#include "UiTestHost.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QAbstractNetworkCache>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ListReply.h"

namespace uitest {

namespace {
// Upper limit for one load; a passing test goes on as soon as the signal arrives.
constexpr int kLoadTimeoutMs = 15000;
const char kGuestUuid[] = "guest-ui-1";
}

UiTestHost::UiTestHost() = default;

UiTestHost::~UiTestHost() = default;

// The order matters: the address file needs the server's base URL, and skin and addresses are
// written before the manager is given the directory. The first failing step returns false and the
// rest is not run.
bool UiTestHost::start(const QString &language, const QString &msgTarget)
{
    if (!server.start() || !host.writeSkin() || !writeUrlConfig(msgTarget))
        return false;
    host.setGuest(QLatin1String(kGuestUuid));
    manager.InitDir(host.workDir());
    // Pictures must come from the server in every test, not from an earlier run's cache.
    if (QAbstractNetworkCache *cache = manager.networkManager()->cache())
        cache->clear();
    // A batch is split into one record per row: three rows reported with count 1 become three
    // calls, each with count 1.
    manager.SetSendGAFunc([this](const QString &endpoint, QList<QList<QString>> &rows, int count) {
        for (const QList<QString> &row : rows)
            m_calls.append({endpoint, row, count});
    });
    manager.UpdateLanguage(language);
    manager.UpdateRegisterState(0);
    return true;
}

// A custom msgTarget changes the list address alone; the other addresses keep the fake host's
// targets.
bool UiTestHost::writeUrlConfig(const QString &msgTarget)
{
    if (msgTarget == QLatin1String(mctest::FakeHost::kMsgTarget))
        return host.writeUrlConfig(server.baseUrl());
    const QString base = server.baseUrl();
    // arg() with several strings replaces the markers in one pass, so a percent sign inside
    // msgTarget is not mistaken for a marker.
    const QString text = QStringLiteral("[url]\nmsg=%1%2\nmsg_by_id=%1%3\ncheck_bind_member=%1%4\nupdate=%1%5\n")
                             .arg(base, msgTarget, QLatin1String(mctest::FakeHost::kMsgByIdTarget),
                                  QLatin1String(mctest::FakeHost::kCheckBindTarget),
                                  QLatin1String(mctest::FakeHost::kUpdateTarget));
    return host.writeFile(QStringLiteral("MessageCenter/conf/url_config.ini"), text.toUtf8());
}

// List and fetch by id get the same reply. Calling it again replaces both and reloads, which is
// how tests simulate a new list.
bool UiTestHost::load(const QList<TestMessage> &messages)
{
    const QByteArray reply = listReply(messages);
    server.setReply(mctest::FakeHost::kMsgPath, mctest::ScriptedReply{200, {}, reply});
    server.setReply(mctest::FakeHost::kMsgByIdPath, mctest::ScriptedReply{200, {}, reply});
    return waitForLoad(1);
}

// The HTTP status is still 200: the failure is in the reply's own code, and the manager has to end
// in state 2.
bool UiTestHost::loadFailing()
{
    server.setReply(mctest::FakeHost::kMsgPath,
                    mctest::ScriptedReply{200, {}, QByteArray(R"({"code":500,"message":"down"})")});
    return waitForLoad(2);
}

// Does not wait, since no finishing signal is expected; state 0 confirms that the load is still
// under way.
bool UiTestHost::startHangingLoad()
{
    mctest::ScriptedReply hanging;
    hanging.neverAnswer = true;
    server.setReply(mctest::FakeHost::kMsgPath, hanging);
    manager.LoadMessage();
    return manager.loadState() == 0;
}

bool UiTestHost::waitForLoad(int expectedState)
{
    // Connected before the load starts. The signal alone does not tell success from failure, so
    // the state is compared afterwards.
    QSignalSpy finished(&manager, &CMessageManager::signalUpdateStatusChanged);
    manager.LoadMessage();
    if (!finished.wait(kLoadTimeoutMs))
        return false;
    return manager.loadState() == expectedState;
}

// The path is appended as it is and has to bring its own leading slash.
QString UiTestHost::url(const QByteArray &path) const
{
    return server.baseUrl() + QString::fromLatin1(path);
}

// Everything follows from the id: message 3 has push 30, title "m3" and the effective time
// 1700010800.
TestMessage UiTestHost::message(int id) const
{
    TestMessage m;
    m.id = id;
    m.push = id * 10;
    m.title = QStringLiteral("m%1").arg(id);
    m.content = QStringLiteral("Text of message %1").arg(id);
    // Effective times rise with the id: the list is in id order, the window newest first.
    m.effective = 1700000000u + uint(id) * 3600u;
    m.image = url("/image/" + QByteArray::number(id));
    return m;
}

// Takes the row's second field and cuts it at the first equals sign: "event_action=list_click"
// gives "list_click". A shorter row gives an empty string.
QStringList UiTestHost::analyticsActions() const
{
    QStringList actions;
    for (const AnalyticsCall &call : m_calls)
        actions.append(call.row.value(1).section(QLatin1Char('='), 1));
    return actions;
}

// The file has to exist already. If either call fails a descriptor stays negative, which
// isWatching() reports; check it before trusting a count of 0.
FileOpenWatch::FileOpenWatch(const QString &path)
    : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd >= 0)
        m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
}

// Closing the descriptor also removes its watch.
FileOpenWatch::~FileOpenWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Reading takes the events out of the queue, so a second call counts only what came after the
// first. The kernel may merge equal events in a row: compare with 0 rather than with an exact
// number.
int FileOpenWatch::events() const
{
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    for (;;) {
        // The descriptor does not block, so an empty queue ends the loop with -1 instead of
        // hanging the test.
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            return count;
        // Events vary in length: the fixed part is followed by len bytes of name.
        for (ssize_t at = 0; at < got;
             at += ssize_t(sizeof(inotify_event)) + reinterpret_cast<const inotify_event *>(buffer + at)->len)
            ++count;
    }
}

QByteArray listReply(const QList<TestMessage> &messages)
{
    mctest::ListReply reply;
    // The values are matched by position, so their order has to follow the entry type of
    // ListReply, not that of TestMessage.
    for (const TestMessage &message : messages)
        reply.add({message.id, message.push, message.coupon, message.title, message.content, message.effective,
                   message.thumbnail, message.openUrl, message.image, message.pop, message.top});
    return reply.bytes();
}

QString eventLabel(const TestMessage &message)
{
    return message.title + QLatin1Char('_')
        + QDateTime::fromSecsSinceEpoch(message.effective).toString(QStringLiteral("yyyy/MM/dd"));
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pngBytes(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return pngBytes(image);
}

// Red and green follow the position; blue takes the top four bits of a generator with a fixed
// start, so each run makes the same picture.
QByteArray busyPngBytes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 noise = 0x9e3779b9u;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            line[x] = qRgb((x * 7 + y) & 0xff, (x ^ y) & 0xff, int(noise >> 28));
        }
    }
    return pngBytes(image);
}

// Depth 2 gives two opening tags, "deep" and two closing ones; depth 0 is just the word.
QString nestedTables(int depth)
{
    return QStringLiteral("<table><tr><td>").repeated(depth) + QStringLiteral("deep")
        + QStringLiteral("</td></tr></table>").repeated(depth);
}

// Replaces an existing file; a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool showsPlainText(const QLabel *label)
{
    return drawsAs(label, Qt::PlainText);
}

// Builds a second label with the same look and text but the given format, renders both and
// compares the pixels. Any property that affects drawing has to be copied here, or equal labels
// would differ.
bool drawsAs(const QLabel *label, Qt::TextFormat format)
{
    QLabel reference;
    reference.setTextFormat(format);
    reference.setFont(label->font());
    reference.setPalette(label->palette());
    reference.setAlignment(label->alignment());
    reference.setWordWrap(label->wordWrap());
    reference.setMargin(label->margin());
    reference.setIndent(label->indent());
    reference.setContentsMargins(label->contentsMargins());
    reference.setText(label->text());
    reference.setFixedSize(label->size());
    auto render = [](QWidget *widget) {
        QImage image(widget->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        // The flags leave out the window background, so both labels are drawn on the same white.
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    return render(const_cast<QLabel *>(label)) == render(&reference);
}

// The file comes from the host's skin, so start() has to run first; without it the result is
// empty.
QByteArray gifBytes(const mctest::FakeHost &host)
{
    QFile file(host.resourcesDir() + QStringLiteral("/MessageCenter/skin/loading.gif"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QRectF paintedRect(QWidget *widget, const QColor &colour)
{
    return paintedRect(widget->grab().toImage(), colour, widget->devicePixelRatioF());
}

// Grows a rectangle around each matching pixel, then converts to logical pixels: 32 device pixels
// from 24 on, at ratio 2, become 16 from 12 on. Without a match all four values are 0.
QRectF paintedRect(const QImage &image, const QColor &colour, qreal ratio)
{
    // Close colours count: smooth scaling and blending move a channel by a few steps.
    constexpr int kTolerance = 24;
    auto near = [&colour](QRgb pixel) {
        return qAbs(qRed(pixel) - colour.red()) <= kTolerance && qAbs(qGreen(pixel) - colour.green()) <= kTolerance
            && qAbs(qBlue(pixel) - colour.blue()) <= kTolerance && qAlpha(pixel) > 128;
    };
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect bounds;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (near(line[x]))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return QRectF(bounds.x() / ratio, bounds.y() / ratio, bounds.width() / ratio, bounds.height() / ratio);
}

} // namespace uitest
