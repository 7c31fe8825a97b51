#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/// What a command-line tool run by a test did: its exit code (-1 when it crashed or
/// timed out) and its merged standard output and error.
struct ToolRun
{
    int exitCode = -1;
    QString output;
};

/// Runs program to its end, killed after timeoutMs; in workDir when one is given, with the
/// test's environment unless another is given.
ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs, const QString &workDir = QString(),
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
