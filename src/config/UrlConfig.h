#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

/// The message server's URLs, the right-to-left languages and the extra request headers,
/// as the installation's configuration gives them. Read on the GUI thread at Init.
struct UrlConfig
{
    /// False when the URL configuration could not be read: the URLs and languages then
    /// say nothing, and the holder keeps its own.
    bool readable = false;
    QString msgUrl;
    QString msgByIdUrl;
    QString checkBindMemberUrl;
    QString updateUrl;
    QStringList rtlLanguages;
    QMap<QString, QString> requestHeaders;

    /// Reads both files; warns once when the message server URLs are missing.
    /// current: the holder's URLs, which the warning judges when the file is unreadable.
    static UrlConfig Read(const UrlConfig &current);
};
