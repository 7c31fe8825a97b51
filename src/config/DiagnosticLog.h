#pragma once

#include <QDebug>

// Diagnostic lines go through Qt's message logging with no file, function or line
// context and the category "default", so they reach whatever handler the host installed.
inline QDebug mcDebug()
{
    return QMessageLogger(nullptr, 0, nullptr).debug();
}

inline QDebug mcWarning()
{
    return QMessageLogger(nullptr, 0, nullptr).warning();
}
