#pragma once

#include <QString>
#include <QStringList>

/**
 * The tools' handling of Qt's log lines. A tool installs it first thing in main(): it drops
 * Qt's line about a missing runtime folder ("QStandardPaths: XDG_RUNTIME_DIR not set"), which
 * says nothing about the tool's work (no tool uses that folder), and lets a piece of work take
 * the lines logged on its thread while it runs, so that they are reported with its result
 * rather than before it.
 */
class ToolLog
{
public:
    static void install();

    /// While it lives, what is logged on the thread that made it is kept here, not printed.
    class Capture
    {
    public:
        Capture();
        ~Capture();
        Capture(const Capture &) = delete;
        Capture &operator=(const Capture &) = delete;

        const QStringList &lines() const { return m_lines; }

    private:
        QStringList m_lines;
        QStringList *m_pOuter = nullptr;
    };
};
