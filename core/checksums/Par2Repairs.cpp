/*
 * Keeps account of the slices of each PAR 2.0 set that are wrong in a joined output, and rebuilds
 * them in place. Slices are numbered through a set's recoverable files in order, and all the
 * methods here share that numbering. Place tells where a file starts in the output, Damage and
 * Lack mark slices, and Repairable weighs them against the recovery slices. Rebuild then takes the
 * unmarked slices of placed files as good input, so all places and damage must be known before it
 * runs. It finishes by reading the repaired files back.
 */
#include "core/checksums/Par2Repairs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "core/messages/FailureMessage.h"
#include "core/messages/Texts.h"
#include "platform/checksums/ByteSink.h"
#include "platform/files/ReadFully.h"
#include "platform/output/JoinOutput.h"
#include "platform/par2/Par2FileCheck.h"
#include "platform/par2/Par2Rebuild.h"
#include "platform/process/Log.h"

namespace rennox::core {
namespace {

// Rebuilding works in strips of the slices within this, however large the
// set: a part of gigabytes costs time, never memory.
constexpr std::size_t kRebuildMemory = std::size_t(192) << 20;

platform::Expected<> ReadOutput(int fd, std::int64_t at, unsigned char* into, std::size_t length)
{
    if (!platform::ReadFully(fd, into, length, at))
        return platform::Failure{"reading the output for a rebuild", errno};
    return {};
}

// Whether the file's bytes in the output are those its set describes, read
// back after the rebuild wrote into them.
platform::Expected<bool> Described(int fd, std::int64_t at, const platform::Par2DescribedFile& file,
                                   std::uint64_t sliceSize)
{
    // The check is fed the file's exact length from its place in the output, so neighbouring parts
    // do not enter into it. A failed read is returned as a failure, apart from bytes that were
    // read but differ.
    platform::Par2FileCheck check(file, sliceSize, platform::Par2SliceCheck::Crc32);
    if (platform::Expected<> read = platform::FeedFrom(fd, at, std::int64_t(file.length), check.Sinks()); !read)
        return read.failure();
    return check.Finish().Intact();
}

}  // namespace

// Rows and the whole count as held from the start, before Place says where they lie. Otherwise
// Wrong would count all their slices as lacking.
Par2Repairs::Par2Repairs(const Par2Proofs& proofs) : proofs_(proofs), sets_(proofs.sets.size())
{
    for (std::size_t set = 0; set < sets_.size(); ++set) {
        sets_[set].places.resize(proofs.sets[set].files.size());
        sets_[set].held.resize(proofs.sets[set].files.size());
    }
    for (const std::optional<Par2Target>& row : proofs.parts) {
        if (row)
            sets_[row->set].held[row->file] = true;
    }
    if (proofs.whole)
        sets_[proofs.whole->set].held[proofs.whole->file] = true;
}

// Also makes a missing part count as held, so its slices no longer enter Wrong by themselves. Lack
// must mark them, or Rebuild would read them from the output as good.
void Par2Repairs::Place(const Par2Target& target, std::int64_t at)
{
    sets_[target.set].places[target.file] = at;
    sets_[target.set].held[target.file] = true;
}

// Files outside the recovery set take no numbers. With files of 3 slices, then one not
// recoverable, then one of 2, the third file's slices are 3 and 4.
std::uint64_t Par2Repairs::FirstSlice(const Par2Target& target) const
{
    std::uint64_t first = 0;
    const std::vector<platform::Par2DescribedFile>& files = proofs_.sets[target.set].files;
    for (std::size_t file = 0; file < target.file; ++file)
        first += files[file].recoverable ? files[file].slices.size() : 0;
    return first;
}

// Takes slice numbers counted within the file. One past its end is dropped, as it would otherwise
// mark a slice of the next file. Marks are kept in a set, so a slice reported twice counts once.
void Par2Repairs::Damage(const Par2Target& target, const std::vector<std::uint64_t>& slices)
{
    const std::uint64_t first = FirstSlice(target);
    const std::uint64_t count = proofs_.File(target).slices.size();
    for (const std::uint64_t slice : slices) {
        if (slice < count)
            sets_[target.set].wrong.insert(first + slice);
    }
}

void Par2Repairs::Lack(const Par2Target& target)
{
    const std::uint64_t first = FirstSlice(target);
    for (std::uint64_t slice = 0; slice < proofs_.File(target).slices.size(); ++slice)
        sets_[target.set].wrong.insert(first + slice);
}

// The number of recovery slices a rebuild of this set needs: 2 marked slices and a file of 5 that
// the output will not hold make 7.
std::uint64_t Par2Repairs::Wrong(std::size_t set) const
{
    std::uint64_t wrong = sets_[set].wrong.size();
    // A file of the set that the output will not hold cannot lend its
    // slices; they are rebuilt with the rest, and go nowhere.
    const std::vector<platform::Par2DescribedFile>& files = proofs_.sets[set].files;
    for (std::size_t file = 0; file < files.size(); ++file) {
        if (files[file].recoverable && !sets_[set].held[file])
            wrong += files[file].slices.size();
    }
    return wrong;
}

// Each recovery slice can stand in for one lost slice, so equal numbers are still enough.
bool Par2Repairs::Repairable(std::size_t set) const { return Wrong(set) <= proofs_.sets[set].recoveryExponents.size(); }

// Looks at marked slices only: files the output will not hold are no reason for a rebuild by
// themselves.
bool Par2Repairs::Any() const
{
    return std::any_of(sets_.begin(), sets_.end(), [](const SetRepair& set) { return !set.wrong.empty(); });
}

std::vector<Par2Target> Par2Repairs::Damaged() const
{
    std::vector<Par2Target> damaged;
    for (std::size_t set = 0; set < sets_.size(); ++set) {
        const std::set<std::uint64_t>& wrong = sets_[set].wrong;
        std::uint64_t first = 0;
        const std::vector<platform::Par2DescribedFile>& files = proofs_.sets[set].files;
        for (std::size_t file = 0; file < files.size(); ++file) {
            if (!files[file].recoverable)
                continue;
            const std::uint64_t end = first + files[file].slices.size();
            // The first marked slice at or after the file's first one decides: the file is damaged
            // only if that slice comes before its end. A file without slices has an empty range
            // and is never listed.
            if (auto found = wrong.lower_bound(first); found != wrong.end() && *found < end)
                damaged.push_back({set, file});
            first = end;
        }
    }
    return damaged;
}

// Offsets and lengths in the output, for files with a place. They come set by set, neither merged
// nor sorted, so a stretch of the whole and one of a part may cover the same bytes.
std::vector<std::pair<std::int64_t, std::int64_t>> Par2Repairs::Stretches() const
{
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
    for (std::size_t set = 0; set < sets_.size(); ++set) {
        const platform::Par2Set& described = proofs_.sets[set];
        std::uint64_t first = 0;
        for (std::size_t file = 0; file < described.files.size(); ++file) {
            if (!described.files[file].recoverable)
                continue;
            const std::uint64_t end = first + described.files[file].slices.size();
            const std::optional<std::int64_t>& at = sets_[set].places[file];
            for (auto slice = sets_[set].wrong.lower_bound(first);
                 at && slice != sets_[set].wrong.end() && *slice < end; ++slice) {
                const std::uint64_t within = (*slice - first) * described.sliceSize;
                // The last slice may be short: in a file of 250 bytes with slices of 100, slice 2
                // starts at 200 and covers 50. Its padding is not part of the output.
                const std::uint64_t length = std::min(described.sliceSize, described.files[file].length - within);
                stretches.emplace_back(*at + std::int64_t(within), std::int64_t(length));
            }
            first = end;
        }
    }
    return stretches;
}

// Counts marks only, unlike Wrong, which adds the files the output will not hold.
std::uint64_t Par2Repairs::WrongSlices() const
{
    std::uint64_t wrong = 0;
    for (const SetRepair& set : sets_)
        wrong += set.wrong.size();
    return wrong;
}

// Returns an empty string on success, else the message to show. Sets are rebuilt one after
// another, so a failure in a later one leaves the earlier ones' bytes already written.
std::string Par2Repairs::Rebuild(platform::JoinOutput& output, const std::function<void(int hundredths)>& progress)
{
    // The system may report 0 when it cannot tell the number of cores; the clamp makes that one
    // thread.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
    const std::string folder = proofs_.prefix.empty() ? std::string(".") : proofs_.prefix;
    // Every set's rebuild reads each slice it keeps once a thread; that is
    // what the progress counts.
    std::uint64_t toRead = 0;
    for (std::size_t set = 0; set < sets_.size(); ++set) {
        if (sets_[set].wrong.empty())
            continue;
        std::uint64_t slices = 0;
        for (const platform::Par2DescribedFile& file : proofs_.sets[set].files)
            slices += file.recoverable ? file.slices.size() : 0;
        // There are never more workers than slices to rebuild. Wrong is at least 1 here, as sets
        // without marks were skipped, so the clamp's bounds stay in order.
        const std::uint64_t workers = std::clamp<std::uint64_t>(threads, 1, Wrong(set));
        // With 100 slices, 4 of them wrong, and 8 threads, 4 workers each read the 96 kept slices:
        // 384 slices in all.
        toRead += (slices - Wrong(set)) * workers * proofs_.sets[set].sliceSize;
    }
    std::atomic<std::uint64_t> read{0};
    std::mutex telling;
    // Below zero, so that a first report of 0 is passed on too.
    int told = -1;
    const auto advance = [&](std::size_t length) {
        const std::uint64_t now = read.fetch_add(length, std::memory_order_relaxed) + length;
        const int hundredths = toRead == 0 ? 100 : int(std::min<std::uint64_t>(now * 100 / toRead, 100));
        // Two threads may come to the lock in the other order than they
        // counted: the later count has been told then.
        const std::lock_guard lock(telling);
        // Progress therefore only rises, and its calls never overlap, as they are made under the
        // lock. The final read-back is not counted, so 100 can be told before the work is over.
        if (hundredths > told) {
            told = hundredths;
            progress(hundredths);
        }
    };

    for (std::size_t set = 0; set < sets_.size(); ++set) {
        if (sets_[set].wrong.empty())
            continue;
        const platform::Par2Set& described = proofs_.sets[set];
        // Each input slice by its index in the set's order: its file, and
        // where it starts within it.
        struct SliceAt {
            std::size_t file = 0;
            std::uint64_t within = 0;
        };
        std::vector<SliceAt> slices;
        std::vector<std::uint64_t> missing;
        for (std::size_t file = 0; file < described.files.size(); ++file) {
            if (!described.files[file].recoverable)
                continue;
            for (std::uint64_t slice = 0; slice < described.files[file].slices.size(); ++slice) {
                // The size of the list before the push is the number of the slice at hand, in the
                // same numbering as the marks. Slices of a file without a place are missing as
                // well, since there is nowhere to read them from.
                if (sets_[set].wrong.contains(slices.size()) || !sets_[set].places[file])
                    missing.push_back(slices.size());
                slices.push_back({file, slice * described.sliceSize});
            }
        }
        const int fd = output.Descriptor();
        const std::vector<std::optional<std::int64_t>>& places = sets_[set].places;
        const platform::Par2SliceReader reader = [&](std::uint64_t slice, std::uint64_t offset, unsigned char* into,
                                                     std::size_t length) -> platform::Expected<> {
            const SliceAt& at = slices[slice];
            const std::uint64_t fileLength = described.files[at.file].length;
            const std::uint64_t from = at.within + offset;
            // PAR 2.0 reckons a file's last slice as filled up with zeros. In a file of 250 bytes,
            // a request for 30 bytes from 240 reads 10 and fills in 20 zeros.
            const std::size_t there =
                from >= fileLength ? 0 : std::size_t(std::min<std::uint64_t>(length, fileLength - from));
            std::fill(into + there, into + length, 0);
            // The place can be taken without a check: slices of files without one are all in the
            // missing list, and only the others serve as input.
            if (platform::Expected<> got = ReadOutput(fd, *places[at.file] + std::int64_t(from), into, there); !got)
                return got;
            // Counts the zeros too, as the total was reckoned in full slices.
            advance(length);
            return {};
        };
        const platform::Par2SliceWriter writer = [&](std::uint64_t slice, std::uint64_t offset,
                                                     const unsigned char* bytes,
                                                     std::size_t length) -> platform::Expected<> {
            const SliceAt& at = slices[slice];
            const std::uint64_t fileLength = described.files[at.file].length;
            const std::uint64_t from = at.within + offset;
            // A rebuilt slice of a file that is not in the output is dropped here.
            if (!places[at.file] || from >= fileLength)
                return {};
            // Cutting at the file's end matters: the padding written out would overwrite the start
            // of whatever follows it in the output.
            const std::size_t there = std::size_t(std::min<std::uint64_t>(length, fileLength - from));
            return output.WriteAt(*places[at.file] + std::int64_t(from), bytes, there);
        };
        const platform::Expected<platform::Par2Rebuilt> rebuilt =
            platform::RebuildPar2Slices(described, folder, missing, reader, writer, kRebuildMemory, threads);
        // Only the set matters for this path; the file index 0 just fills the target.
        const std::string par2File = proofs_.Par2File({set, 0});
        // What fails without a system error is the recovery data: damaged
        // packets too many, or a file cut short since it was read.
        if (!rebuilt)
            platform::LogFailure(platform::LogConcern::Checksums, rebuilt.failure().step, par2File,
                                 rebuilt.failure().error);
        if (!rebuilt && rebuilt.failure().error == 0)
            return std::string(kPar2RebuildFailed) + "\n" + kPar2RecoveryUnusable + "\n" + par2File;
        if (!rebuilt)
            return WithCause(kPar2RebuildFailed, rebuilt.failure().error, {output.Path(), par2File});
        if (!rebuilt.value().mismatched.empty()) {
            platform::LogFailure(platform::LogConcern::Checksums,
                                 "a rebuilt slice does not match its checksums: the recovery data is wrong", par2File);
            return std::string(kPar2RebuildFailed) + "\n" + kPar2RebuiltWrong + "\n" + par2File;
        }
    }
    // Comes once, after the last set's writes and before anything is read back; if it fails, no
    // file is checked.
    if (const platform::JoinOutput::StepOutcome written = output.Rewritten(); !written)
        return WithCause(kPar2RebuildFailed, written.failure().cause.error, {output.Path()});
    // Each file written into is read back whole: only its MD5 says the
    // rebuild gave back what was there.
    for (const Par2Target& target : Damaged()) {
        const std::optional<std::int64_t>& at = sets_[target.set].places[target.file];
        // Without a place nothing was written for this file, so there is nothing to read back.
        if (!at)
            continue;
        const platform::Expected<bool> intact =
            Described(output.Descriptor(), *at, proofs_.File(target), proofs_.Set(target).sliceSize);
        if (!intact)
            return WithCause(kPar2RebuildFailed, intact.failure().error, {output.Path()});
        if (!intact.value()) {
            platform::LogFailure(platform::LogConcern::Checksums, "a rebuilt file does not match its MD5",
                                 proofs_.File(target).name);
            return std::string(kPar2RebuildFailed) + "\n" + kPar2RebuiltWrong + "\n" + proofs_.Par2File(target);
        }
    }
    return {};
}

}  // namespace rennox::core
