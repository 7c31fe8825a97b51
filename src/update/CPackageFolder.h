#pragma once

#include <QString>

/**
 * The folder that update packages are downloaded into: a folder of the user's own
 * (mode 0700) in the user's cache location, never a name in a shared temporary folder
 * that another account could have made first.
 */
class CPackageFolder
{
public:
    CPackageFolder() = delete;

    /// The folder for this application's packages.
    static QString Path();
    /// The package file of a version inside folder.
    static QString PackagePath(const QString &folder, const QString &version);

    /// Makes folder a folder of our own with mode 0700: creates it, or moves aside whatever
    /// else stands in its place (a file, FIFO, socket or link, none of them opened), and
    /// takes the mode of our own folder back to 0700. False when that cannot be done.
    static bool Prepare(const QString &folder);
};
