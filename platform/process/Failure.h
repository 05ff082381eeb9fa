#pragma once

#include <cassert>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace rennox::platform {

// Why a step failed, as the log tells it, and the system error behind it:
// 0 where none lies behind it (another program's doing, bytes that differ).
struct Failure {
    std::string_view step;
    int error = 0;
};

// The outcome of a step that can fail: what it made, or why it did not.
// One value, so that whoever takes the result holds the cause as well and
// no later step can overwrite it. `Why` is Failure unless a step says more
// of its failures than a system error.
template <class T = void, class Why = Failure>
class [[nodiscard]] Expected final {
public:
    // Implicit, so that a step returns what it made or why it failed alike.
    Expected(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    Expected(Why failure) : outcome_(std::in_place_index<1>, std::move(failure)) {}

    bool has_value() const { return outcome_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value()
    {
        assert(has_value());
        return std::get<0>(outcome_);
    }
    const T& value() const
    {
        assert(has_value());
        return std::get<0>(outcome_);
    }
    const Why& failure() const
    {
        assert(!has_value());
        return std::get<1>(outcome_);
    }

    // Only a value equals a value: a failure never does.
    friend bool operator==(const Expected& outcome, const T& value)
    {
        return outcome.has_value() && outcome.value() == value;
    }

private:
    std::variant<T, Why> outcome_;
};

template <class Why>
class [[nodiscard]] Expected<void, Why> final {
public:
    Expected() = default;
    // Implicit, as above.
    Expected(Why failure) : failure_(std::move(failure)) {}

    bool has_value() const { return !failure_; }
    explicit operator bool() const { return has_value(); }
    const Why& failure() const
    {
        assert(!has_value());
        return *failure_;
    }

private:
    std::optional<Why> failure_;
};

}  // namespace rennox::platform
