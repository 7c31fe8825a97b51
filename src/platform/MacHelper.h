#pragma once

#include <QString>
#include <QtGlobal>

// The window-chrome functions are the module's only exports besides Qt's plug-in entry
// points: a host may call them on its own windows. Everything else is hidden.
#define MC_EXPORT Q_DECL_EXPORT

// Window chrome of a top-level widget, by its winId(). On macOS these change the native
// window; elsewhere they use the nearest means the platform offers, or do nothing.
MC_EXPORT void fixTitleBar(unsigned long long winId, int topPadding);
MC_EXPORT void enableCloseBtn(unsigned long long winId, bool enable);
MC_EXPORT void enableZoomButton(unsigned long long winId, bool enable);
MC_EXPORT void enableMiniaturizeButton(unsigned long long winId, bool enable);
MC_EXPORT void enableResize(unsigned long long winId, bool enable);

/// Platform helpers: window chrome, system language, console user and file owner.
class MacHelper
{
public:
    MacHelper() = delete;

    MC_EXPORT static void hideTitlebar(unsigned long long winId);
    MC_EXPORT static void setSysButtonsTopPadding(unsigned long long winId, int topPadding);
    MC_EXPORT static void fixStyleMask(unsigned long long winId, bool resizable);
    MC_EXPORT static void enableResize(unsigned long long winId, bool enable);
    MC_EXPORT static void enableCloseBtn(unsigned long long winId, bool enable);
    MC_EXPORT static void enableZoomButton(unsigned long long winId, bool enable);
    MC_EXPORT static void enableMiniaturizeButton(unsigned long long winId, bool enable);
    MC_EXPORT static void simulateMiniaturizeButtonClick(unsigned long long winId);
    MC_EXPORT static void simulateZoomButtonClick(unsigned long long winId);
    MC_EXPORT static QString getSystemLanguage();

    /// The account logged in at the console; empty when there is none.
    static QString getCurrentLoginUser();
    /// Gives the file to the account without following a symbolic link; true on success.
    static bool changeFileOwner(const QString &user, const QString &path);
};
