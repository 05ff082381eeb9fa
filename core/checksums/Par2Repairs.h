#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/checksums/Par2Proofs.h"

namespace rennox::platform {
class JoinOutput;
}  // namespace rennox::platform

namespace rennox::core {

// The slices of a join's PAR 2.0 sets that the output holds wrong, damaged
// in a part or in the whole as joined or lacking with a part that never
// arrived, and where the described files lie in the output: what rebuilding
// them there, from the output's other slices and the recovery data, needs.
// The proofs must outlive it.
class Par2Repairs final {
public:
    explicit Par2Repairs(const Par2Proofs& proofs);

    // The target's bytes lie in the output from `at`.
    void Place(const Par2Target& target, std::int64_t at);
    // Of the target's slices, in its own order, those given are wrong.
    void Damage(const Par2Target& target, const std::vector<std::uint64_t>& slices);
    // The target's bytes are not there at all: every slice of it is wrong.
    void Lack(const Par2Target& target);

    // The slices of the set that a rebuild would have to make: those found
    // wrong, and those of its files the output will not hold.
    std::uint64_t Wrong(std::size_t set) const;
    // Whether its recovery slices could rebuild that many, as far as their
    // count tells: a packet found damaged as it is read tells otherwise.
    bool Repairable(std::size_t set) const;
    // Forgets the set's wrong slices: nothing of it is to be rebuilt.
    void Forget(std::size_t set) { sets_[set].wrong.clear(); }
    // Whether a slice is wrong in any set.
    bool Any() const;
    // The files with wrong slices, each set's in its order.
    std::vector<Par2Target> Damaged() const;
    // The stretches of the output the wrong slices cover, as offset and
    // length; and how many slices that is.
    std::vector<std::pair<std::int64_t, std::int64_t>> Stretches() const;
    std::uint64_t WrongSlices() const;

    // Rebuilds every wrong slice into the output, between its sources, and
    // reads each file written into back against its MD5; `progress` hears
    // how far, in hundredths, from one thread at a time. Empty, or the
    // message that ends the join: the recovery data could not rebuild them,
    // or what it rebuilt does not match, or reading or writing failed.
    std::string Rebuild(platform::JoinOutput& output, const std::function<void(int hundredths)>& progress);

private:
    struct SetRepair {
        // Where each file lies in the output, by its index in the set.
        std::vector<std::optional<std::int64_t>> places;
        // Whether the output holds, or will, each file: a row's, the
        // whole, or a part recreated.
        std::vector<bool> held;
        // Wrong slices by their index in the set's order.
        std::set<std::uint64_t> wrong;
    };
    // The index in the set's order of the target's first slice.
    std::uint64_t FirstSlice(const Par2Target& target) const;

    const Par2Proofs& proofs_;
    std::vector<SetRepair> sets_;
};

}  // namespace rennox::core
