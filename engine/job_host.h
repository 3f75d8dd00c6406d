#pragma once

// What the Count and Paint jobs use of the main window, and of the progress
// window they put up while they work. The main window and the progress window
// implement these, so the jobs depend on nothing above them.

#include <cstdint>
#include <memory>

namespace moravel {

class RowPool;
class TBitmap;

// A job's progress window: a line of text, a bar from 0 to 100, and an "x"
// button that raises the host's cancel flag. Destroying it takes it off the screen.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    // Makes the window visible, modeless, in front.
    virtual void Show() = 0;
    virtual void SetCaption(const char *text) = 0;
    virtual void SetPosition(std::int32_t position) = 0;
};

// The main window, as the jobs see it.
class JobHost {
public:
    virtual TBitmap &GreyBitmap() = 0;
    virtual TBitmap &ColourBitmap() = 0;
    // The one cancel request of all runs: raised by a progress window's "x",
    // lowered by the job that honours it.
    virtual bool &CancelFlag() = 0;
    // The worker threads that compute rows, shared by nested runs.
    virtual RowPool &Rows() = 0;
    // A new progress window owned by the host; not shown yet.
    virtual std::unique_ptr<ProgressDisplay> NewProgressWindow() = 0;

protected:
    ~JobHost() = default;
};

} // namespace moravel
