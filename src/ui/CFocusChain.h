#pragma once

#include <functional>

class QWidget;

/**
 * Walks a window's focus chain as Tab does: the next widget that Tab stops at, by the
 * focus policy, visibility and the platform's rule for which controls Tab reaches.
 */
class CFocusChain
{
public:
    using Skip = std::function<bool(const QWidget *)>;

    CFocusChain() = delete;

    /// The next (or previous) Tab stop after from in its window, skipping the widgets skip
    /// names; null when there is none but from itself.
    static QWidget *NextTabStop(QWidget *from, bool next, const Skip &skip = {});
    /// Where Tab should land instead of target: the chosen button of the exclusive group
    /// that target belongs to, scrolled into view; target itself otherwise.
    static QWidget *EntryOf(QWidget *target);
};
