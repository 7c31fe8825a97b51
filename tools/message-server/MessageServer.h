#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QHash>
#include <QString>

#include "FaultPlan.h"
#include "Scenario.h"

class PersistentHttpServer;

namespace httplib {
struct Request;
struct Response;
}

/**
 * The local message server: answers the plug-in's five requests from a scenario
 * and serves its pictures, on 127.0.0.1 only. One log line per request on stdout.
 * Requests pipelined on one connection are answered in order.
 */
class MessageServer
{
public:
    MessageServer(Scenario scenario, FaultPlan faults);
    ~MessageServer();

    /// Binds 127.0.0.1:port (0 picks a free port); returns the port, or -1 with the reason.
    int bind(int port, QString *error);
    /// Draws the scenario's pictures and reads its picture files and package.
    bool preparePictures(QString *error);
    /// Serves until stop(); false when the socket failed.
    bool run();
    /// Safe from any thread.
    void stop();

    QString baseUrl() const { return m_strBaseUrl; }

private:
    struct Asset
    {
        QByteArray bytes;
        QString mimeType;
    };
    using Handler = void (MessageServer::*)(const httplib::Request &, httplib::Response &);
    /// Who asked for a list: the fetch by id that follows names nobody.
    struct ListUser
    {
        QString memberId;
        QString softwareCode;
    };

    void addRoutes();
    std::function<void(const httplib::Request &, httplib::Response &)> route(Endpoint endpoint, Handler handler);
    void answerFault(Endpoint endpoint, FailMode mode, httplib::Response &res) const;
    void logRequest(const httplib::Request &req, const httplib::Response &res);
    ListUser byIdUser(const httplib::Request &req);

    void handleBind(const httplib::Request &req, httplib::Response &res);
    void handleList(const httplib::Request &req, httplib::Response &res);
    void handleById(const httplib::Request &req, httplib::Response &res);
    void handleUpdate(const httplib::Request &req, httplib::Response &res);
    void handlePackage(const httplib::Request &req, httplib::Response &res);
    void handlePicture(const httplib::Request &req, httplib::Response &res);

    Scenario m_scenario;
    const FaultPlan m_faults;
    std::unique_ptr<PersistentHttpServer> m_server;
    QString m_strBaseUrl;
    QHash<QString, Asset> m_pictures;
    QByteArray m_package;
    std::mutex m_logMutex;
    std::mutex m_listUserMutex;
    ListUser m_lastListUser;
};
