#pragma once

#include <QString>

/**
 * The owner change that follows the read-id write, with stand-ins for tests: a process
 * without the right to give files away, and without a console session, can still run
 * the path and see what is given to whom.
 */
namespace FileOwnerSeam {

using ConsoleUserLookup = QString (*)();
using OwnerChange = bool (*)(const QString &user, const QString &path);

/// Gives the file to the console user: MacHelper::changeFileOwner(MacHelper::getCurrentLoginUser(), path).
bool GiveToConsoleUser(const QString &path);

/// Replaces the console-user lookup; nullptr restores the platform's.
void SetConsoleUserLookup(ConsoleUserLookup lookup);
/// Replaces the owner change; nullptr restores the platform's.
void SetOwnerChange(OwnerChange change);

}
