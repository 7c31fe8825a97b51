#pragma once

class QString;

/**
 * The state file and its data folder are used only when they are what the plug-in
 * makes: a real folder of our own and a regular file in it, not a symbolic link, FIFO,
 * device or socket, and not a file linked from elsewhere as well. Opening a FIFO would
 * block for ever, and writing through a link would overwrite its target: a host with
 * privileges may run in a work directory that the console user can write.
 *
 * Looked at with lstat(), which never opens, follows or blocks.
 */
namespace StateFilePlace {

/// True when the state file at path may be opened: the file and its folders are ours or
/// absent. Anything else in their place is renamed aside (the rename moves the entry
/// itself, never what a link points to) with one warning. False when it could not be.
bool MakeUsable(const QString &path);

/// True when the entry at path is absent or a regular file of ours, or was something
/// else and has been renamed aside with one warning. False, without a word, when it is
/// something else and stays.
bool MoveAsideIfForeign(const QString &path);

}
