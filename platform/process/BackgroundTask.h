#pragma once

#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace rennox::platform {

// Work done on a thread of its own. A process at its limit of threads still
// gets it done: the work then waits for whoever asks for its end, and runs
// on that thread. What the work holds goes as it returns, not when its
// result is taken: a finished task keeps no file open.
template <typename Result>
class BackgroundTask final {
public:
    BackgroundTask() = default;
    explicit BackgroundTask(std::function<Result()> work)
        : work_(std::make_unique<std::packaged_task<Result()>>([work = std::move(work)]() mutable {
              const std::function<Result()> running = std::move(work);
              return running();
          })),
          result_(work_->get_future())
    {
        // The thread gets the work by address, so that the work stays whole
        // here where the thread cannot be made.
        try {
            thread_ = std::thread([work = work_.get()] { (*work)(); });
        } catch (const std::system_error& refused) {
            if (refused.code() != std::errc::resource_unavailable_try_again)
                throw;
        }
    }
    BackgroundTask(BackgroundTask&&) noexcept = default;
    // Waits for the thread of the work replaced, as the destructor does.
    BackgroundTask& operator=(BackgroundTask&& other) noexcept
    {
        if (thread_.joinable())
            thread_.join();
        thread_ = std::move(other.thread_);
        work_ = std::move(other.work_);
        result_ = std::move(other.result_);
        return *this;
    }
    // Waits for the work's thread; work that had none is never done.
    ~BackgroundTask()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // Whether it holds work whose result is not yet taken.
    bool Pending() const { return result_.valid(); }
    // Whether the work has a thread of its own, not yet waited for.
    bool HasThread() const { return thread_.joinable(); }

    // Waits for the work to end, doing it here where it had no thread.
    // What the work threw stays for Get: work that is only waited for
    // hands its own failures on.
    void Wait()
    {
        if (thread_.joinable())
            thread_.join();
        else if (work_)
            (*work_)();
        work_.reset();
    }
    // Waits as Wait does, then gives the work's result or throws what it
    // threw. Once.
    Result Get()
    {
        Wait();
        return result_.get();
    }

private:
    std::unique_ptr<std::packaged_task<Result()>> work_;
    std::future<Result> result_;
    std::thread thread_;
};

}  // namespace rennox::platform
