#pragma once

#include <exception>
#include <functional>

#include "core/ports/JoinPanel.h"

namespace rennox::bench {

// The window's side of a join, doing nothing but run it, on the caller's
// thread: a bench times the join, not the window.
class QuietJoinPanel final : public core::JoinPanel {
public:
    bool DeleteJoinedSources() const override { return false; }
    void SetProgressMaximum(int) override {}
    void SetProgressPosition(int) override {}
    void StartOffWindowThread(std::function<void()> work, std::function<void(std::exception_ptr)>) override { work(); }
    void OnWindowThread(std::function<void()> step) override { step(); }
};

}  // namespace rennox::bench
