#pragma once

#include <QString>

// Window chrome of a top-level widget, by its winId(). On macOS these change the native
// window; elsewhere they use the nearest means the platform offers, or do nothing.
void fixTitleBar(unsigned long long winId, int topPadding);
void enableCloseBtn(unsigned long long winId, bool enable);
void enableZoomButton(unsigned long long winId, bool enable);
void enableMiniaturizeButton(unsigned long long winId, bool enable);
void enableResize(unsigned long long winId, bool enable);

/// Platform helpers: window chrome, system language, console user and file owner.
class MacHelper
{
public:
    MacHelper() = delete;

    static void hideTitlebar(unsigned long long winId);
    static void setSysButtonsTopPadding(unsigned long long winId, int topPadding);
    static void fixStyleMask(unsigned long long winId, bool resizable);
    static void enableResize(unsigned long long winId, bool enable);
    static void enableCloseBtn(unsigned long long winId, bool enable);
    static void enableZoomButton(unsigned long long winId, bool enable);
    static void enableMiniaturizeButton(unsigned long long winId, bool enable);
    static void simulateMiniaturizeButtonClick(unsigned long long winId);
    static void simulateZoomButtonClick(unsigned long long winId);
    static QString getSystemLanguage();

    /// The account logged in at the console; empty when there is none.
    static QString getCurrentLoginUser();
    /// Gives the file to the account without following a symbolic link; true on success.
    static bool changeFileOwner(const QString &user, const QString &path);
};
