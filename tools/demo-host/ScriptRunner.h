#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class DemoOptions;
class DemoWindow;
class MessageCenterHost;
class QAbstractButton;
class QWidget;

/**
 * The headless session "open-choose-close": waits for the plug-in's load, lets the
 * window open (by auto-popup, or as a click would), chooses a row, closes the window
 * with its title bar's close button, writes screenshots on the way and quits with
 * 0 only when the load succeeded and the window showed messages.
 *
 * The plug-in's window is modal, so the script is driven by a polling timer that
 * keeps running inside the window's own event loop.
 */
class ScriptRunner : public QObject
{
    Q_OBJECT

public:
    ScriptRunner(DemoWindow *window, MessageCenterHost *host, const DemoOptions &options, QObject *parent = nullptr);

    void start();

private:
    enum class Step { WaitLoad, WaitWindow, WaitRows, WaitFirstPicture, WaitChosenPicture, WaitClosed, Done };

    void poll();
    void pollLoad();
    void pollWindow();
    void pollRows();
    void pollFirstPicture();
    void pollChosenPicture();
    void pollClosed();
    void enter(Step step);
    bool pictureSettled() const;
    QWidget *findDialog() const;
    QList<QAbstractButton *> rowsTopDown() const;
    void chooseRow();
    void closeWindow();
    bool screenshot(QWidget *widget, const QString &name);
    void finish(int exitCode, const QString &reason);
    void onDeadline();

    DemoWindow *m_pWindow = nullptr;
    MessageCenterHost *m_pHost = nullptr;
    QString m_strScreenshotDir;
    int m_nChooseRow = 1;
    QTimer m_poll;
    QTimer m_deadline;
    QElapsedTimer m_stepClock;
    Step m_step = Step::WaitLoad;
    QPointer<QWidget> m_pDialog;
    bool m_bLoadFinished = false;
    bool m_bLoadSucceeded = false;
    bool m_bWindowClosed = false;
    int m_nUnreadSignals = 0;
    int m_nUnreadSignalsAtClose = 0;
    int m_nRows = 0;
    QString m_strChosenTitle;
    QString m_strWindowTitle;
    bool m_bRightToLeft = false;
    QStringList m_listScreenshots;
};
