#pragma once

#include <QObject>

// Placeholder until the self-update lands.
class CPluginUpdater : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};
