#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace rennox::core {

// What a join needs from the window that runs it. The window implements it;
// tests give simple stand-ins. The copying runs away from the window's
// thread, wherever a thread can be had, so that the window can paint
// meanwhile; everything the window shows is handed back to its thread.
class JoinPanel {
public:
    virtual ~JoinPanel() = default;
    // Whether each source's file goes once its bytes are in the output.
    // Asked once, on the window's thread, as the join starts: the join keeps
    // that answer to its end, whatever becomes of the box meanwhile.
    virtual bool DeleteJoinedSources() const = 0;
    // The maximum is the number of sources, the position the step under
    // way, 1 to that number, and 0 when the join has ended. Window's thread.
    virtual void SetProgressMaximum(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // How far the join has come by bytes: `written` of the `total` the list
    // counted for its sources when it began (a source that grew since may
    // take it past that). From the copying thread, often, also within a
    // large source's copy: it must be quick and never wait.
    virtual void BytesWritten(std::int64_t /*written*/, std::int64_t /*total*/) {}
    // The join rebuilds `parts` (their names) from PAR 2.0 recovery data,
    // and has come `hundredths` of the way. From the rebuild's threads: it
    // must be quick and never wait.
    virtual void Rebuilding(const std::string& /*parts*/, int /*hundredths*/) {}
    // Starts `work` on a thread of its own and returns at once. Where the
    // process can have no more threads, `work` runs here instead and this
    // returns once it has: the window then does not paint meanwhile, and
    // nothing it hands over is lost. Whatever `work` throws is handed to
    // `failed` on the window's thread, after every step `work` handed over:
    // a join whose end could not be put together or posted still ends.
    virtual void StartOffWindowThread(std::function<void()> work, std::function<void(std::exception_ptr)> failed) = 0;
    // Runs `step` on the window's thread after every step handed over
    // before it. Callable from any thread; it never waits for the window,
    // so that a join of many small files is not slowed down by it.
    virtual void OnWindowThread(std::function<void()> step) = 0;
    // The join has done its work and is about to show its messages: whether
    // every source went into the output; where every source is in but the
    // checksums do not vouch for the output (the whole differs, or a source
    // may have been written during its copy), the first line of the message
    // saying so, else empty; and the output's path as the join read it.
    // Window's thread.
    // Where PAR 2.0 recovery data mended the output, `rebuilt` is the
    // first line of the message saying so, else empty.
    virtual void Ended(bool /*complete*/, const std::string& /*unvouched*/, const std::string& /*output*/,
                       const std::string& /*rebuilt*/)
    {}
    // The join is idle again, its messages acknowledged; or the question
    // or message before it ended it before it began. Window's thread.
    virtual void Idle() noexcept {}
};

}  // namespace rennox::core
