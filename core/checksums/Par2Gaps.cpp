#include "core/checksums/Par2Gaps.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "core/checksums/ChecksumPlan.h"
#include "core/checksums/Par2Proofs.h"
#include "core/messages/Texts.h"
#include "core/parts/DecimalText.h"
#include "core/parts/PartNames.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/PathParts.h"

namespace rennox::core {
namespace {

struct ByDecimal {
    bool operator()(const std::string& a, const std::string& b) const { return CompareDecimal(a, b) < 0; }
};

// A missing part: the set of the parts that describes it, if one does, and
// its length.
struct Gap {
    std::optional<Par2Target> described;
    std::int64_t length = 0;
};

std::string TooFew(std::uint64_t missing, std::uint64_t recovery)
{
    return std::string(kPar2CannotRecreate) + "\n" + kPar2SlicesMissing + std::to_string(missing) + kPar2RecoveryPresent
           + std::to_string(recovery) + kPar2SlicesCounted + "\n" + kPar2NotRebuildable
           + std::to_string(missing - recovery) + kPar2SlicesLacking;
}

}  // namespace

Par2Offer OfferPar2Rebuild(const std::string& output, const std::vector<std::string>& rows)
{
    if (rows.empty())
        return {};
    // The rows as one split file's parts, in number order.
    const auto [folder, firstName] = platform::SplitPath(rows.front());
    const std::string prefix = rows.front().substr(0, rows.front().size() - firstName.size());
    const std::optional<NumberedName> first = TakeApartSplitName(firstName);
    if (!first)
        return {};
    std::vector<std::string> digits;
    for (const std::string& row : rows) {
        const auto [there, name] = platform::SplitPath(row);
        const std::optional<NumberedName> split = TakeApartSplitName(name);
        if (there != folder || !split || split->stem != first->stem || split->suffix != first->suffix
            || split->digits.size() != first->digits.size()
            || (!digits.empty() && CompareDecimal(split->digits, digits.back()) <= 0))
            return {};
        digits.emplace_back(split->digits);
    }
    const std::size_t width = digits.front().size();
    std::map<std::string, Gap, ByDecimal> gaps;
    // Numbers skipped, before the first row (parts count from 0 or 1) and
    // between rows.
    for (std::string number = NextDecimal("0", width); CompareDecimal(number, digits.front()) < 0;
         number = NextDecimal(number, width))
        gaps.try_emplace(number);
    for (std::size_t row = 1; row < digits.size(); ++row) {
        for (std::string number = NextDecimal(digits[row - 1], width); CompareDecimal(number, digits[row]) < 0;
             number = NextDecimal(number, width))
            gaps.try_emplace(number);
    }
    // Parts the sets describe by name past the last row, or anywhere.
    const Par2Proofs proofs = FindPar2Proofs(output, rows);
    for (std::size_t set = 0; set < proofs.sets.size(); ++set) {
        const std::vector<platform::Par2DescribedFile>& files = proofs.sets[set].files;
        for (std::size_t file = 0; file < files.size(); ++file) {
            const std::optional<NumberedName> split = TakeApartSplitName(files[file].name);
            // A file outside the recovery set cannot be rebuilt.
            if (!files[file].recoverable || !platform::Par2PlainName(files[file].name) || !split
                || split->stem != first->stem || split->suffix != first->suffix || split->digits.size() != width)
                continue;
            const std::string number(split->digits);
            if (std::binary_search(digits.begin(), digits.end(), number, ByDecimal()))
                continue;
            Gap& gap = gaps[number];
            if (!gap.described) {
                gap.described = Par2Target{set, file};
                gap.length = std::int64_t(files[file].length);
            }
        }
    }
    // A missing part on disk was left out on purpose, or is no file a join
    // takes: the question stays as it was.
    for (const auto& [number, gap] : gaps) {
        if (platform::IdentityOf(prefix + first->With(number)))
            return {};
    }
    if (gaps.empty())
        return {};

    // The stretches no set of the parts describes, from the whole's length.
    std::vector<std::string> unknown;
    for (const auto& [number, gap] : gaps) {
        if (!gap.described)
            unknown.push_back(number);
    }
    Par2Offer offer;
    if (!unknown.empty()) {
        if (!proofs.whole)
            return {};
        std::int64_t known = 0;
        std::vector<std::int64_t> sizes;
        for (const std::string& row : rows) {
            const auto file = platform::IdentityOf(row);
            if (!file)
                return {};
            sizes.push_back(file->size);
            known += file->size;
        }
        for (const auto& [number, gap] : gaps)
            known += gap.length;
        const std::int64_t lacking = std::int64_t(proofs.File(*proofs.whole).length) - known;
        // One stretch is what is left; several, between parts of one size,
        // are each that size, the last perhaps shorter where it is the
        // split file's last.
        const bool last = CompareDecimal(unknown.back(), digits.back()) > 0;
        const std::size_t evenRows = last ? sizes.size() : sizes.size() - 1;
        bool even = evenRows > 0;
        for (std::size_t row = 1; row < evenRows; ++row)
            even = even && sizes[row] == sizes[0];
        if (unknown.size() == 1 && lacking > 0)
            gaps[unknown.front()].length = lacking;
        else if (unknown.size() > 1 && even && lacking > std::int64_t(unknown.size() - 1) * sizes[0]
                 && lacking <= std::int64_t(unknown.size()) * sizes[0] && (last || lacking % sizes[0] == 0)) {
            for (const std::string& number : unknown)
                gaps[number].length = sizes[0];
            gaps[unknown.back()].length = lacking - std::int64_t(unknown.size() - 1) * sizes[0];
        } else {
            offer.refusal = kPar2LengthUnknown;
            return offer;
        }
    }

    // Where each goes, and the slices it lacks against the recovery slices:
    // those of every file of its set the output will not hold, and of the
    // whole, those the stretches cross.
    std::map<std::size_t, std::set<std::pair<std::size_t, std::uint64_t>>> lackingIn;
    std::int64_t at = 0;
    std::size_t row = 0;
    for (const auto& [number, gap] : gaps) {
        while (row < digits.size() && CompareDecimal(digits[row], number) < 0) {
            const auto file = platform::IdentityOf(rows[row]);
            at += file ? file->size : 0;
            ++row;
        }
        offer.parts.push_back({prefix + first->With(number), row, gap.length});
        const Par2Target target = gap.described ? *gap.described : *proofs.whole;
        lackingIn.try_emplace(target.set);
        if (!gap.described) {
            const std::uint64_t size = proofs.Set(target).sliceSize;
            for (std::uint64_t slice = std::uint64_t(at) / size;
                 gap.length > 0 && slice <= std::uint64_t(at + gap.length - 1) / size; ++slice)
                lackingIn[target.set].emplace(target.file, slice);
        }
        at += gap.length;
    }
    std::set<std::string_view> held;
    for (const std::string& path : rows)
        held.insert(std::string_view(path).substr(prefix.size()));
    for (auto& [set, lacking] : lackingIn) {
        const std::vector<platform::Par2DescribedFile>& files = proofs.sets[set].files;
        for (std::size_t file = 0; file < files.size(); ++file) {
            const bool whole = proofs.whole && proofs.whole->set == set && proofs.whole->file == file;
            if (!files[file].recoverable || whole || held.contains(files[file].name))
                continue;
            for (std::uint64_t slice = 0; slice < files[file].slices.size(); ++slice)
                lacking.emplace(file, slice);
        }
        const std::uint64_t recovery = proofs.sets[set].recoveryExponents.size();
        if (lacking.size() > recovery) {
            offer.parts.clear();
            offer.refusal = TooFew(lacking.size(), recovery);
            return offer;
        }
    }
    return offer;
}

}  // namespace rennox::core
