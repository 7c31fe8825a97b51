#pragma once

#include <QString>

/**
 * Whether the X display that DISPLAY names can be reached, asked before Qt starts: Qt's xcb
 * platform aborts the process when it cannot connect. Only a display on this machine is
 * probed (":N", "unix:N", "localhost:N" or "127.0.0.1:N"), through the socket an X server of
 * that number listens on; a display on another host is taken as reachable.
 */
class DisplayProbe
{
public:
    /// True when the display can be reached; false with the reason otherwise.
    static bool reachable(const QString &display, QString *reason);
};
