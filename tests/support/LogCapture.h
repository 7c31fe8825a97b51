#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace mctest {

/**
 * Collects Qt log messages, from any thread, for as long as it lives.
 *
 * Messages still go on to the handler that was installed before, so they remain
 * in the test output. Only one capture is active at a time: a nested one takes
 * over and hands back to the outer one when it ends.
 */
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const;
    QStringList texts() const;
    QStringList textsOf(QtMsgType type) const;
    void clear();

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &text);
    /// The handler that prints: the one installed before the outermost capture.
    QtMessageHandler outputHandler() const;

    mutable std::mutex m_mutex;
    QList<Line> m_lines;
    QtMessageHandler m_previousHandler = nullptr;
    LogCapture *m_outer = nullptr;
};

} // namespace mctest
