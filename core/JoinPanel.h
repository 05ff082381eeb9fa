#pragma once

namespace rennox::core {

// What a join needs from the window that runs it. The window implements it;
// tests give simple stand-ins.
class JoinPanel {
public:
    virtual ~JoinPanel() = default;
    // CheckBox1: asked once after each source is in the output; when ticked
    // that source's file is deleted.
    virtual bool DeleteJoinedSources() const = 0;
    // ProgressBar1: the maximum is the number of sources, the position the
    // step under way, 1 to that number, and 0 when the join has ended.
    virtual void SetProgressMaximum(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // Called after each piece of a copy (at most 16 MiB, so several times a
    // second on any disk but the slowest): the place to repaint the window.
    // It must not handle user input, and it must not touch the source list.
    virtual void BetweenPieces() = 0;
};

}  // namespace rennox::core
