#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace rennox::testing {

// Another program writing one page of a file over and over while it lives:
// the page's bits inverted, then put back, each write through an open of
// its own, as a program does that saves a file in place. Gone, it puts the
// page back as it found it, where the file is still there.
class PageFlipper final {
public:
    static constexpr std::size_t kPage = 4096;

    PageFlipper(std::string path, std::int64_t at) : path_(std::move(path)), at_(at), page_(kPage, '\0')
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = fd >= 0 && ::pread(fd, page_.data(), kPage, at_) == ssize_t(kPage);
        if (fd >= 0)
            ::close(fd);
        if (!read)
            return;
        flipped_ = page_;
        for (char& byte : flipped_)
            byte = char(~byte);
        writing_ = std::thread([this] { Flip(); });
    }
    ~PageFlipper()
    {
        stop_ = true;
        if (!writing_.joinable())
            return;
        writing_.join();
        Write(page_);
    }
    PageFlipper(const PageFlipper&) = delete;
    PageFlipper& operator=(const PageFlipper&) = delete;

    // Waits until the page was written at least once; false when it could
    // not be, or the file could not be read first.
    bool WaitForFirstWrite()
    {
        std::unique_lock lock(mutex_);
        written_.wait(lock, [this] { return writes_ > 0 || ended_; });
        return writes_ > 0;
    }

private:
    bool Write(const std::string& bytes) const
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = ::pwrite(fd, bytes.data(), bytes.size(), at_) == ssize_t(bytes.size());
        return ::close(fd) == 0 && written;
    }

    void Flip()
    {
        // Until the file is gone, if the join deletes it.
        for (bool flip = true; !stop_ && Write(flip ? flipped_ : page_); flip = !flip) {
            {
                const std::lock_guard lock(mutex_);
                ++writes_;
            }
            written_.notify_all();
            // Long enough to let the copy go on a little between writes.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::lock_guard lock(mutex_);
        ended_ = true;
        written_.notify_all();
    }

    const std::string path_;
    const std::int64_t at_;
    std::string page_;
    std::string flipped_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::condition_variable written_;
    int writes_ = 0;
    bool ended_ = false;
    std::thread writing_;
};

}  // namespace rennox::testing
