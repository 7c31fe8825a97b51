/*
 * Serves a Scenario's messages, pictures and update package over HTTP on 127.0.0.1. bind() must
 * succeed before run(), and preparePictures() must be finished before requests arrive, because the
 * handlers read the loaded pictures and package without a lock. Every registered handler is
 * wrapped by route(), which applies the endpoint's delay and then either the injected failure or
 * the handler itself. Requests can run on several threads; what they change together is the last
 * list user and the log output, each behind its own mutex.
 */
#include "MessageServer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sys/socket.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <httplib.h>

#include "PersistentHttpServer.h"
#include "PictureFactory.h"
#include "ServerRoutes.h"
#include "config/BuildConfig.h"
#include "config/CPublicFunction.h"

namespace {
const char kHost[] = "127.0.0.1";
const char kJsonType[] = "application/json; charset=utf-8";
const char kTextType[] = "text/plain; charset=utf-8";
constexpr int kHttpOk = 200;
constexpr int kHttpNotFound = 404;
constexpr int kHttpServerError = 500;
// These codes travel inside the JSON envelope and are independent of the HTTP status: a refused
// bind body is answered with HTTP 200 and code 400. Update answers use 1 and 0 instead.
constexpr int kCodeOk = 200;
constexpr int kCodeBadRequest = 400;
constexpr int kCodeServerError = 500;
constexpr int kCodeUpdateOffered = 1;
constexpr int kCodeNoUpdate = 0;
const char kSystemMac[] = "2";
constexpr int kLoggedBodyChars = 300;
// The plug-in's picture downloads share few connections; closing one with requests
// still pipelined on it would make the client send them again.
constexpr size_t kMaxRequestsPerConnection = 100;
const char kInjectedFailure[] = "injected failure";
const char kGarbageBody[] = "<html><body>503 upstream hiccup</body></html>";

std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// A missing parameter comes back as an empty string, so callers that must tell the two apart ask
// has_param first.
QString param(const httplib::Request &req, const char *key)
{
    return QString::fromStdString(req.get_param_value(key));
}

void sendJson(httplib::Response &res, const QJsonObject &object)
{
    res.status = kHttpOk;
    res.set_content(toStd(QJsonDocument(object).toJson(QJsonDocument::Compact)), kJsonType);
}

// Leaves "data" out when it is null or undefined, but keeps an empty object or array, so a client
// can meet answers both with and without the field.
void sendEnvelope(httplib::Response &res, int code, const QString &message, const QJsonValue &data)
{
    QJsonObject envelope{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    if (!data.isNull() && !data.isUndefined())
        envelope.insert(QStringLiteral("data"), data);
    sendJson(res, envelope);
}

bool parseObject(const std::string &body, QJsonObject *object)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *object = doc.object();
    return true;
}

// Takes an id as a number or as text, so 12 and "12" are equal. A missing field reads as an empty
// string, which sets ok to false.
int idValue(const QJsonValue &value, bool *ok)
{
    if (value.isDouble()) {
        *ok = true;
        return value.toInt();
    }
    return value.toString().toInt(ok);
}

QString timestamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}
}

MessageServer::MessageServer(Scenario scenario, FaultPlan faults)
    : m_scenario(std::move(scenario))
    , m_faults(faults)
    , m_server(std::make_unique<PersistentHttpServer>())
{
    addRoutes();
    // The library's default also sets SO_REUSEPORT, with which a second server on this
    // port would share its requests instead of failing to bind.
    m_server->set_socket_options([](socket_t socket) {
        // SO_REUSEADDR lets a restarted server bind its port again while connections of the
        // previous run are still in TIME_WAIT.
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    m_server->set_keep_alive_max_count(kMaxRequestsPerConnection);
    m_server->set_logger([this](const httplib::Request &req, const httplib::Response &res) { logRequest(req, res); });
}

MessageServer::~MessageServer() = default;

// Port 0 lets the system pick a free port; the return value is the port in use, or -1 with the
// reason in error.
int MessageServer::bind(int port, QString *error)
{
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    const int bound = port == 0 ? m_server->bind_to_any_port(kHost)
                                : (m_server->bind_to_port(kHost, port) ? port : -1);
    if (bound <= 0) {
        // Saved at once, since building the message strings may itself change errno.
        const int reason = errno;
        *error = reason == EADDRINUSE
            ? QStringLiteral("%1:%2 is already in use; stop the program that listens there or choose another --port")
                  .arg(QLatin1String(kHost))
                  .arg(port)
            : QStringLiteral("cannot listen on %1:%2: %3")
                  .arg(QLatin1String(kHost))
                  .arg(port)
                  .arg(QString::fromLocal8Bit(std::strerror(reason)));
        return -1;
    }
    // Can only be set here, as with port 0 the number is unknown until the socket is bound. The
    // scenario gets the same address, and handleUpdate builds the package link from it.
    m_strBaseUrl = QStringLiteral("http://%1:%2").arg(QLatin1String(kHost)).arg(bound);
    m_scenario.setBaseUrl(m_strBaseUrl);
    return bound;
}

// Loads everything into memory up front, so an undrawable or unreadable picture fails here with a
// message and not later in the middle of a request.
bool MessageServer::preparePictures(QString *error)
{
    for (const PictureSpec &picture : m_scenario.drawnPictures()) {
        const QByteArray bytes = PictureFactory::render(picture);
        if (bytes.isEmpty()) {
            *error = QStringLiteral("cannot draw picture %1 (kind '%2')").arg(picture.file, picture.kind);
            return false;
        }
        m_pictures.insert(picture.file, {bytes, PictureFactory::mimeTypeForFile(picture.file)});
    }
    // Inserted after the drawn pictures, so a picture file replaces a drawn one of the same name.
    const QMap<QString, PictureFile> &files = m_scenario.pictureFiles();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        QFile file(it->path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(it->path);
            return false;
        }
        // Served as what it decodes as, whatever its name says.
        m_pictures.insert(it.key(), {file.readAll(), it->mimeType});
    }
    if (!m_scenario.packageFile().isEmpty()) {
        QFile package(m_scenario.packageFile());
        if (!package.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the package %1").arg(m_scenario.packageFile());
            return false;
        }
        m_package = package.readAll();
    }
    return true;
}

// Blocks until stop() is called from another thread or listening fails; it uses the socket that
// bind() opened.
bool MessageServer::run()
{
    return m_server->listen_after_bind();
}

void MessageServer::stop()
{
    m_server->stop();
}

void MessageServer::addRoutes()
{
    m_server->Post(ServerRoutes::kBind, route(Endpoint::Bind, &MessageServer::handleBind));
    m_server->Get(ServerRoutes::kList, route(Endpoint::List, &MessageServer::handleList));
    m_server->Post(ServerRoutes::kById, route(Endpoint::ById, &MessageServer::handleById));
    m_server->Get(ServerRoutes::kUpdate, route(Endpoint::Update, &MessageServer::handleUpdate));
    // The group captures the last path segment as matches[1] for the handler; a name with a
    // further slash does not match the route.
    m_server->Get(std::string(ServerRoutes::kPackagePrefix) + "([^/]+)",
                  route(Endpoint::Package, &MessageServer::handlePackage));
    m_server->Get(std::string(ServerRoutes::kPicturePrefix) + "([^/]+)",
                  route(Endpoint::Pictures, &MessageServer::handlePicture));
}

// Wraps a handler so that its faults are applied first. With both "list=3000" slow and "list=code"
// failing, the list waits three seconds and then gets the error envelope. On a failure the handler
// is not run at all, so a failed list request leaves the remembered list user as it was.
std::function<void(const httplib::Request &, httplib::Response &)>
MessageServer::route(Endpoint endpoint, Handler handler)
{
    return [this, endpoint, handler](const httplib::Request &req, httplib::Response &res) {
        const EndpointFault fault = m_faults.fault(endpoint);
        // Holds up the thread that serves this request, and with it later requests on the same
        // connection.
        if (fault.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        if (fault.fail != FailMode::None)
            answerFault(endpoint, fault.fail, res);
        else
            (this->*handler)(req, res);
    };
}

// JSON endpoints fail with an envelope where the mode allows it; packages and pictures have no
// envelope, so they get a plain body.
void MessageServer::answerFault(Endpoint endpoint, FailMode mode, httplib::Response &res) const
{
    const bool json = endpoint != Endpoint::Package && endpoint != Endpoint::Pictures;
    const QString message = QLatin1String(kInjectedFailure);
    switch (mode) {
    case FailMode::Http:
        if (json)
            sendEnvelope(res, kCodeServerError, message, QJsonValue());
        else
            res.set_content(kInjectedFailure, kTextType);
        // Set after the envelope, which answers 200 by itself.
        res.status = kHttpServerError;
        break;
    case FailMode::Code:
        // The HTTP status stays 200 and only the envelope's code tells of the failure. An update
        // reports it as 0, the code also used for "no update", because 1 is its only code for an
        // offer.
        if (json)
            sendEnvelope(res, endpoint == Endpoint::Update ? kCodeNoUpdate : kCodeServerError, message, QJsonValue());
        else {
            // For a download this mode means a successful answer whose bytes are neither an
            // archive nor a picture, under a binary content type.
            res.status = kHttpOk;
            res.set_content(kGarbageBody, "application/octet-stream");
        }
        break;
    case FailMode::Garbage:
        res.status = kHttpOk;
        res.set_content(kGarbageBody, "text/html");
        break;
    case FailMode::None:
        break;
    }
}

void MessageServer::logRequest(const httplib::Request &req, const httplib::Response &res)
{
    QString line = QStringLiteral("%1 %2 %3 -> %4 (%5 bytes)")
                       .arg(timestamp(), QString::fromStdString(req.method), QString::fromStdString(req.target))
                       .arg(res.status)
                       .arg(res.body.size());
    if (!req.body.empty()) {
        // simplified() turns line breaks into single spaces, so a request stays on one log line
        // however its body is formatted.
        QString body = QString::fromStdString(req.body).simplified();
        if (body.size() > kLoggedBodyChars)
            body = body.left(kLoggedBodyChars) + QStringLiteral("...");
        line += QStringLiteral(" body=") + body;
    }
    const QByteArray out = line.toUtf8() + '\n';
    // The line is built before the lock is taken, and the lock covers write and flush, so lines of
    // parallel requests do not mix. The flush lets a program reading the output through a pipe see
    // each line at once.
    const std::lock_guard<std::mutex> lock(m_logMutex);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

void MessageServer::handleBind(const httplib::Request &req, httplib::Response &res)
{
    QJsonObject body;
    if (!parseObject(req.body, &body) || !body.value(QStringLiteral("software_code")).isString()) {
        sendEnvelope(res, kCodeBadRequest, QStringLiteral("body must be a JSON object with software_code"), QJsonValue());
        return;
    }
    // A negative id means not bound and is sent as is_bind_member 0 with member_id 0; an id of 0
    // or more counts as bound.
    const int member = m_scenario.boundMemberId(body.value(QStringLiteral("software_code")).toString());
    const QJsonObject result{{QStringLiteral("is_bind_member"), member >= 0 ? 1 : 0},
                             {QStringLiteral("member_id"), member >= 0 ? member : 0}};
    const QString plain = QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
    // The result is not sent as plain JSON: check_result holds the string this call makes with the
    // build's key, so the client must reverse it with the same key before parsing.
    const QString cipher = CPublicFunction::getEncryptDecryptByte(plain, QLatin1String(BuildConfig::kCipherKey));
    sendEnvelope(res, kCodeOk, QStringLiteral("success"), QJsonObject{{QStringLiteral("check_result"), cipher}});
}

void MessageServer::handleList(const httplib::Request &req, httplib::Response &res)
{
    const ListUser user{param(req, "member_id"), param(req, "software_code")};
    {
        // Remembered for byIdUser(). The inner block releases the lock before the message list is
        // built, so other requests do not wait for that.
        const std::lock_guard<std::mutex> lock(m_listUserMutex);
        m_lastListUser = user;
    }
    const QJsonArray messages = m_scenario.messageList(param(req, "lang"), user.memberId, user.softwareCode);
    sendEnvelope(res, kCodeOk, QStringLiteral("success"), messages);
}

// The plug-in's fetch by id names only the language; it follows the list request of the
// same load, so it is answered for that list's user unless it names one itself.
MessageServer::ListUser MessageServer::byIdUser(const httplib::Request &req)
{
    // One of the two parameters is enough to count as naming a user; the other then stays empty
    // and is not filled in from the last list.
    if (req.has_param("member_id") || req.has_param("software_code"))
        return {param(req, "member_id"), param(req, "software_code")};
    // There is one remembered user for the whole server, so the latest list request counts,
    // whichever client sent it. It is copied out under the lock.
    const std::lock_guard<std::mutex> lock(m_listUserMutex);
    return m_lastListUser;
}

void MessageServer::handleById(const httplib::Request &req, httplib::Response &res)
{
    QJsonObject body;
    if (!parseObject(req.body, &body) || !body.value(QStringLiteral("ids")).isArray()) {
        sendEnvelope(res, kCodeBadRequest, QStringLiteral("body must be a JSON object with an ids array"), QJsonValue());
        return;
    }
    QVector<QPair<int, int>> pairs;
    const QJsonArray ids = body.value(QStringLiteral("ids")).toArray();
    for (const QJsonValue &value : ids) {
        const QJsonObject entry = value.toObject();
        bool idOk = false;
        bool pushOk = false;
        const int id = idValue(entry.value(QStringLiteral("id")), &idOk);
        const int push = idValue(entry.value(QStringLiteral("push_message_id")), &pushOk);
        // An entry that is not an object, or lacks a readable id or push_message_id, is dropped
        // silently and the rest are still answered.
        if (idOk && pushOk)
            pairs.append({id, push});
    }
    const ListUser user = byIdUser(req);
    sendEnvelope(res, kCodeOk, QStringLiteral("success"),
                 m_scenario.messagesByIds(param(req, "lang"), user.memberId, user.softwareCode, pairs));
}

void MessageServer::handleUpdate(const httplib::Request &req, httplib::Response &res)
{
    if (param(req, "system") != QLatin1String(kSystemMac)) {
        sendEnvelope(res, kCodeNoUpdate, QStringLiteral("no build for this system"), QJsonObject());
        return;
    }
    // An offer needs both a version and package bytes, so an empty package file also counts as up
    // to date.
    if (m_scenario.updateVersion().isEmpty() || m_package.isEmpty()) {
        sendEnvelope(res, kCodeNoUpdate, QStringLiteral("up to date"), QJsonObject());
        return;
    }
    // Ends in the bare file name, which is what handlePackage() compares the requested name with;
    // the two must be derived in the same way or the offered link answers 404.
    const QString url = m_strBaseUrl + QLatin1String(ServerRoutes::kPackagePrefix)
        + QFileInfo(m_scenario.packageFile()).fileName();
    sendEnvelope(res, kCodeUpdateOffered, QStringLiteral("success"),
                 QJsonObject{{QStringLiteral("ver"), m_scenario.updateVersion()}, {QStringLiteral("url"), url}});
}

void MessageServer::handlePackage(const httplib::Request &req, httplib::Response &res)
{
    const QString name = QString::fromStdString(req.matches[1]);
    if (m_package.isEmpty() || name != QFileInfo(m_scenario.packageFile()).fileName()) {
        res.status = kHttpNotFound;
        res.set_content("no such package", kTextType);
        return;
    }
    res.status = kHttpOk;
    res.set_content(toStd(m_package), "application/zip");
}

void MessageServer::handlePicture(const httplib::Request &req, httplib::Response &res)
{
    // The name is only a key into the prepared pictures and is never used as a file path, so a
    // file added to the disk later is not found.
    const auto it = m_pictures.constFind(QString::fromStdString(req.matches[1]));
    if (it == m_pictures.constEnd()) {
        res.status = kHttpNotFound;
        res.set_content("no such picture", kTextType);
        return;
    }
    res.status = kHttpOk;
    res.set_content(toStd(it->bytes), toStd(it->mimeType.toLatin1()));
}
