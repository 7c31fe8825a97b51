// Renders the message center window with a few messages to PNG files: the list page, the
// list page of a right-to-left language, the empty page and the failure page. The window
// runs against a loopback message server through the plug-in's real load, with the
// default style sheet and skin of tools/assets, as a host would show it.

#include <functional>
#include <iterator>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QSize>
#include <QStackedWidget>
#include <QTimer>
#include <QtDebug>

#include "FakeHost.h"
#include "ListReply.h"
#include "LoopbackServer.h"
#include "PictureFactory.h"
#include "PictureSpec.h"
#include "SkinPictures.h"
#include "ToolLog.h"
#include "plugin/CMessageManager.h"
#include "ui/CAdvPushDialog.h"
#include "ui/ClickableLabel.h"

namespace {

constexpr int kWaitTimeoutMs = 15000;
constexpr int kPollMs = 20;
constexpr int kSettleMs = 300;
const char kGuest[] = "render-guest";
const char kDefaultOutput[] = "window-shots";

// What render() needs for one picture: the file name below the output folder, the language for the
// dialog's texts, and the page index the window must end up on. A window on another page is a
// failure and is not saved.
struct Shot
{
    const char *file;
    const char *language;
    int page;
};

// One row of the tables below, turned into a list entry and two served pictures by
// serveMessages(). The texts are UTF-8 and go through QString::fromUtf8(); icon and colour go
// through QLatin1String and so must stay within Latin-1.
struct Message
{
    int id;
    bool top;
    const char *icon;
    const char *iconText;
    const char *colour;
    const char *title;
    const char *content;
    const char *bannerText;
};

const Message kEnglish[] = {
    {1, false, "icon-tips.png", "?", "#06a77d", "Three shortcuts worth knowing",
     "Press Ctrl + K to search everything, Ctrl + Shift + N for a new project and F11 for full screen.",
     "Ctrl + K"},
    {2, false, "icon-news.png", "N", "#2a9d8f", "Dark mode has arrived",
     "Easier on the eyes at night: switch to the dark theme in Settings, Appearance.", "Dark mode is here"},
    {3, false, "icon-coupon.png", "%", "#e4572e", "Your 20% coupon is waiting for you this week",
     "Upgrade this week and save 20%. The coupon is applied to your account when you open the offer.",
     "20% OFF your next upgrade"},
    {4, true, "icon-welcome.png", "Hi", "#3d7edb", "Welcome to the Message Center",
     "News, tips and offers for your app arrive here. Choose a message on the left to read it; click the "
     "text or the picture to learn more.",
     "Welcome to the Message Center"},
};

// Both tables are served by the same server under /img/, and a banner's name comes from the id
// alone. The ids and icon names here therefore differ from the English ones: id 21 gives
// banner-21.png, where a second id 1 would claim banner-1.png again.
const Message kArabic[] = {
    {21, false, "icon-ar-news.png", "ج", "#2a9d8f", "الوضع الداكن متاح الآن",
     "أريح للعينين في الليل: اختر المظهر الداكن من الإعدادات.", "الوضع الداكن"},
    {22, false, "icon-ar-coupon.png", "%", "#e4572e", "قسيمة خصم 20% بانتظارك",
     "قم بالترقية هذا الأسبوع ووفر 20%. تضاف القسيمة إلى حسابك عند فتح العرض.", "خصم 20%"},
    {23, true, "icon-ar-welcome.png", "م", "#3d7edb", "مرحبا بك في مركز الرسائل",
     "تصل الأخبار والنصائح والعروض إلى هنا. اختر رسالة من القائمة لقراءتها.", "مرحبا بك"},
};

const QMap<QString, QString> kEnglishTexts = {
    {QStringLiteral("Message Center"), QStringLiteral("Message Center")},
    {QStringLiteral("Loading"), QStringLiteral("Loading…")},
    {QStringLiteral("Load failure"), QStringLiteral("The messages could not be loaded. Please try again later.")},
    {QStringLiteral("No new message. Enjoy the program!"), QStringLiteral("No new message. Enjoy the program!")},
    {QStringLiteral("Close"), QStringLiteral("Close")},
};

const QMap<QString, QString> kArabicTexts = {
    {QStringLiteral("Message Center"), QString::fromUtf8("مركز الرسائل")},
    {QStringLiteral("Loading"), QString::fromUtf8("جار التحميل…")},
    {QStringLiteral("Load failure"), QString::fromUtf8("تعذر تحميل الرسائل")},
    {QStringLiteral("No new message. Enjoy the program!"), QString::fromUtf8("لا توجد رسائل جديدة")},
    {QStringLiteral("Close"), QString::fromUtf8("إغلاق")},
};

// Runs a local event loop, so that network replies and window events are handled while waiting,
// and tests the condition on each timer tick. The condition is called many times over, so it must
// have no side effects.
bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || elapsed.elapsed() > kWaitTimeoutMs)
            loop.quit();
    });
    poll.start(kPollMs);
    if (!condition())
        loop.exec();
    // Tested once more because the loop also ends on a timeout; a condition met at the last moment
    // still counts.
    return condition();
}

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

PictureSpec pictureSpec(const QString &file, const char *kind, const QString &text, const char *colour)
{
    PictureSpec spec;
    spec.file = file;
    spec.kind = QLatin1String(kind);
    spec.text = text;
    spec.colour = QColor(QLatin1String(colour));
    return spec;
}

/// Serves the messages' pictures and returns the list reply for them.
QByteArray serveMessages(mctest::LoopbackServer &server, const Message *messages, int count)
{
    mctest::ListReply reply;
    for (int i = 0; i < count; ++i) {
        const Message &m = messages[i];
        const QString icon = QLatin1String(m.icon);
        const QString banner = QStringLiteral("banner-%1.png").arg(m.id);
        const PictureSpec iconSpec = pictureSpec(icon, "icon", QString::fromUtf8(m.iconText), m.colour);
        const PictureSpec bannerSpec = pictureSpec(banner, "banner", QString::fromUtf8(m.bannerText), m.colour);
        server.setFile("/img/" + icon.toUtf8(), PictureFactory::render(iconSpec), "image/png");
        server.setFile("/img/" + banner.toUtf8(), PictureFactory::render(bannerSpec), "image/png");

        mctest::ListReply::Message message;
        message.id = m.id;
        message.push = 9000 + m.id;
        message.title = QString::fromUtf8(m.title);
        message.content = QString::fromUtf8(m.content);
        // Grows by 86400 with each id, so a higher id is the later message: id 4 gives 1714000000
        // + 345600 = 1714345600.
        message.effective = uint(1714000000 + m.id * 86400);
        message.thumbnail = server.baseUrl() + QStringLiteral("/img/") + icon;
        message.image = server.baseUrl() + QStringLiteral("/img/") + banner;
        message.openUrl = QStringLiteral("https://www.example.com/message/%1").arg(m.id);
        message.top = m.top;
        reply.add(message);
    }
    return reply.bytes();
}

// Sets the same reply for both message paths, so the outcome does not depend on which one the
// manager asks. main() expects state 1 for a list, an empty one included, and 2 for the failure
// reply.
bool load(CMessageManager &manager, mctest::LoopbackServer &server, const QByteArray &reply, int state)
{
    server.setReply(mctest::FakeHost::kMsgPath, mctest::ScriptedReply{200, {}, reply});
    server.setReply(mctest::FakeHost::kMsgByIdPath, mctest::ScriptedReply{200, {}, reply});
    // Read before LoadMessage(): taken afterwards, it could already be the new value, and the wait
    // would run into its timeout.
    const quint64 generation = manager.listGeneration();
    manager.LoadMessage();
    // The state is looked at only after the generation has changed, so the state left by the
    // previous load cannot pass for this one's.
    return waitUntil([&] { return manager.listGeneration() != generation; }) && manager.loadState() == state;
}

bool picturesShown(const CAdvPushDialog &dialog)
{
    // On a page other than the list there is no message picture to wait for. Whether the page is
    // the expected one is checked later, in render().
    if (dialog.ui().msgBackWidget->currentIndex() != RQUI::RQCAdvPushDialogUI::PageList)
        return true;
    // checkedId() is -1 while no button is checked, so this needs a chosen message as well as its
    // loaded picture.
    return dialog.buttonGroup().checkedId() >= 0 && !dialog.ui().m_pLabelImage->image().isNull();
}

// Builds a new dialog for each shot on the manager's present data, so load() has to come first;
// the dialog is destroyed on return.
bool render(CMessageManager &manager, const Shot &shot, const QString &outputDir)
{
    CAdvPushDialog dialog(&manager, QPoint(), nullptr);
    dialog.setupUiText(QLatin1String(shot.language));
    dialog.show();
    if (!waitUntil([&] { return picturesShown(dialog); })) {
        qWarning() << "render-window: the pictures of" << shot.file << "did not arrive";
        return false;
    }
    // Icons arrive on their own; give them and the layout a moment.
    settle();
    if (dialog.ui().msgBackWidget->currentIndex() != shot.page) {
        qWarning() << "render-window:" << shot.file << "shows page" << dialog.ui().msgBackWidget->currentIndex();
        return false;
    }
    const QPixmap picture = dialog.grab();
    const QString path = outputDir + QLatin1Char('/') + QLatin1String(shot.file);
    if (picture.isNull() || !picture.save(path)) {
        qWarning() << "render-window: could not write" << path;
        return false;
    }
    qInfo().noquote() << "render-window: wrote" << path << picture.width() << "x" << picture.height();
    return true;
}

// Reached only after server.start() has succeeded, as main() joins the two with ||, because the
// server's base URL is written into the host's configuration. The && chain stops at the first file
// that cannot be written.
bool prepareHost(mctest::FakeHost &host, const mctest::LoopbackServer &server)
{
    return SkinPictures::write(host.resourcesDir() + QStringLiteral("/MessageCenter/skin"))
        && host.writeLanguage(QStringLiteral("English"), kEnglishTexts)
        && host.writeLanguage(QStringLiteral("Arabic"), kArabicTexts) && host.writeUrlConfig(server.baseUrl());
}

} // namespace

int main(int argc, char *argv[])
{
    ToolLog::install();
    // Rendering needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks the platform while this object is built, so the variable has to be set above. The
    // pictures need the object too: a QPixmap cannot be made without it.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("render-window"));
    const QString outputDir = QDir(app.arguments().value(1, QLatin1String(kDefaultOutput))).absolutePath();
    if (!QDir().mkpath(outputDir)) {
        qWarning() << "render-window: cannot create" << outputDir;
        return 1;
    }

    // Declared before the manager and so destroyed after it: server and host outlive the object
    // that works with them.
    mctest::LoopbackServer server;
    mctest::FakeHost host;
    if (!server.start() || !prepareHost(host, server)) {
        qWarning() << "render-window: cannot prepare the host";
        return 1;
    }
    host.setGuest(QLatin1String(kGuest));
    // The host's style sheet, as the demo host sets it; the plug-in brings none.
    app.setStyleSheet(SkinPictures::defaultStyleSheet());

    CMessageManager manager;
    manager.InitDir(host.workDir());
    manager.UpdateRegisterState(0);

    using Page = RQUI::RQCAdvPushDialogUI::Page;
    const QByteArray english = serveMessages(server, kEnglish, int(std::size(kEnglish)));
    const QByteArray arabic = serveMessages(server, kArabic, int(std::size(kArabic)));
    const QByteArray empty = mctest::ListReply().bytes();
    // Sent with HTTP status 200 like the others, since load() sets that for each reply; only the
    // body tells of the failure.
    const QByteArray failure = R"({"code":500,"message":"the server is resting"})";

    // Once a step fails, && skips each later load and render, and the exit code becomes 1. The
    // order within a step matters: the language first, then the load, then the shot.
    bool ok = true;
    manager.UpdateLanguage(QStringLiteral("English"));
    ok = ok && load(manager, server, english, 1) && render(manager, {"list.png", "English", Page::PageList}, outputDir);
    manager.UpdateLanguage(QStringLiteral("Arabic"));
    ok = ok && load(manager, server, arabic, 1) && render(manager, {"list-rtl.png", "Arabic", Page::PageList}, outputDir);
    manager.UpdateLanguage(QStringLiteral("English"));
    ok = ok && load(manager, server, empty, 1) && render(manager, {"empty.png", "English", Page::PageEmpty}, outputDir);
    ok = ok && load(manager, server, failure, 2)
        && render(manager, {"failure.png", "English", Page::PageFailed}, outputDir);
    return ok ? 0 : 1;
}
