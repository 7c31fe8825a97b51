#pragma once

class QAccessibleInterface;
class QObject;
class QString;

/**
 * Gives assistive technology the window's own widgets as what they are: a list row as
 * a single-choice item, the detail text and picture as links. Installed with Qt's
 * accessibility while any window is open and removed with the last one, so that Qt never
 * calls into a plug-in that its host has unloaded.
 */
class CAccessibleFactory
{
public:
    CAccessibleFactory() = delete;

    static void Acquire();
    static void Release();

private:
    static QAccessibleInterface *Create(const QString &className, QObject *object);
};
