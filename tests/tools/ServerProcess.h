#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

/**
 * The real message-server binary, run for one test on a free port of 127.0.0.1.
 * Stopped with SIGTERM, and killed if it does not end, when the object goes.
 */
class ServerProcess : public QObject
{
    Q_OBJECT

public:
    explicit ServerProcess(QObject *parent = nullptr);
    ~ServerProcess() override;

    /// Starts the server and waits (bounded) for its listening line.
    bool start(const QStringList &arguments = QStringList());
    void stop();

    QString baseUrl() const { return m_strBaseUrl; }
    /// Everything the server wrote on stdout so far.
    QString output();
    QString errorOutput();
    int exitCode() const { return m_process.exitCode(); }
    /// Runs the server with these arguments to its end; for argument errors.
    static int runToExit(const QStringList &arguments, QString *stderrText);

    static QString program();

private:
    QProcess m_process;
    QString m_strBaseUrl;
    QString m_strOutput;
};
