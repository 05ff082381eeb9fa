/*
 * Rebuilds a PAR 2.0 set's missing input slices from its recovery slices, as linear algebra over a
 * field whose addition is XOR. RebuildPar2Slices numbers the set's slices, and ChoosePar2Decoding
 * then picks as many independent, intact recovery slices as slices are missing and inverts their
 * matrix. From the inverse come the factors by which worker tasks multiply the sources, strip by
 * strip, hashing and writing each rebuilt strip as they go. The workers share the factors
 * read-only and the open recovery files behind a mutex. Recovery packets are digested before any
 * factor is computed, since the scan that noted them left their digests unchecked.
 */
#include "platform/par2/Par2Rebuild.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/checksums/Digester.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/ReadFully.h"
#include "platform/par2/Par2FileCheck.h"
#include "platform/process/BackgroundTask.h"
#include "platform/process/Log.h"

namespace rennox::platform {
namespace {

// A recovery slice's data follows its packet's header and its exponent.
constexpr std::uint64_t kRecoveryDataAt = kPar2PacketHeaderLength + 4;
// Strips are cut to multiples of this too, so that each strip within a buffer starts as aligned as
// the buffer itself.
constexpr std::size_t kAlignment = 64;
// A batch of sources, each a strip long, fits a processor's second-level
// cache, and a rebuilt strip its first.
constexpr std::size_t kBatchSources = 16;
// At its longest, a full batch takes 16 times 32 KiB, 512 KiB.
constexpr std::size_t kLongestStrip = std::size_t(32) << 10;

// Memory from std::aligned_alloc has to go back through std::free; the default deleter would call
// delete[] on it.
struct AlignedFree {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using AlignedBytes = std::unique_ptr<unsigned char[], AlignedFree>;

AlignedBytes Aligned(std::size_t bytes)
{
    // Rounded up because aligned_alloc wants a multiple of the alignment: 100 bytes become 128. A
    // request for none still gets 64, so a null return means only that memory ran out.
    const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    auto* memory = static_cast<unsigned char*>(std::aligned_alloc(kAlignment, std::max(rounded, kAlignment)));
    if (memory == nullptr)
        throw std::bad_alloc();
    return AlignedBytes(memory);
}

Expected<> ReadAt(int fd, unsigned char* into, std::size_t length, std::uint64_t at)
{
    if (ReadFully(fd, into, length, std::int64_t(at)))
        return {};
    // A failed read with errno at zero is taken as the end of the file, which gets its own message
    // instead of an error number.
    if (errno != 0)
        return Failure{"reading a PAR 2.0 file's recovery data", errno};
    return Failure{"a PAR 2.0 file ended within its recovery data", 0};
}

// A row of a system over the field, reduced to have a leading one.
struct EchelonRow {
    std::vector<std::uint16_t> values;
    // The column of the leading one; the values before it are zero.
    std::size_t pivot = 0;
};

// Reduces `row` by the rows of `basis`; the column of its first non-zero
// value, or none where the basis gives it already.
std::optional<std::size_t> Reduce(const Par2Field& field, const std::vector<EchelonRow>& basis,
                                  std::vector<std::uint16_t>& row)
{
    // The rows are applied in the order they were added. Each was itself reduced by those before
    // it, so it holds zero in their pivot columns, and clearing a later pivot cannot bring an
    // earlier one back. With {1, 1} as the basis, {2, 4} has factor 2 and becomes {0, 6}, whose
    // pivot is column 1.
    for (const EchelonRow& known : basis) {
        // Copied before the loop below overwrites that value. The known row has a one there, so
        // the XOR leaves exactly zero.
        const std::uint16_t factor = row[known.pivot];
        if (factor == 0)
            continue;
        for (std::size_t column = 0; column < row.size(); ++column)
            row[column] ^= field.Multiply(factor, known.values[column]);
    }
    const auto first = std::find_if(row.begin(), row.end(), [](std::uint16_t value) { return value != 0; });
    if (first == row.end())
        return std::nullopt;
    return std::size_t(first - row.begin());
}

// The inverse of a square matrix known to have one, row by row.
std::vector<std::uint16_t> Inverted(const Par2Field& field, std::vector<std::uint16_t> matrix, std::size_t size)
{
    // Starts as the identity and undergoes each row operation the matrix does; once the matrix has
    // become the identity, this is the inverse.
    std::vector<std::uint16_t> inverse(size * size, 0);
    for (std::size_t i = 0; i < size; ++i)
        inverse[i * size + i] = 1;
    for (std::size_t column = 0; column < size; ++column) {
        std::size_t pivot = column;
        // The search needs no bound only because the matrix has an inverse: some row from `column`
        // down then holds a non-zero value here. A singular matrix must not be passed in.
        while (matrix[pivot * size + column] == 0)
            ++pivot;
        if (pivot != column) {
            std::swap_ranges(matrix.begin() + std::ptrdiff_t(pivot * size),
                             matrix.begin() + std::ptrdiff_t((pivot + 1) * size),
                             matrix.begin() + std::ptrdiff_t(column * size));
            std::swap_ranges(inverse.begin() + std::ptrdiff_t(pivot * size),
                             inverse.begin() + std::ptrdiff_t((pivot + 1) * size),
                             inverse.begin() + std::ptrdiff_t(column * size));
        }
        const std::uint16_t scale = field.Inverse(matrix[column * size + column]);
        for (std::size_t j = 0; j < size; ++j) {
            matrix[column * size + j] = field.Multiply(matrix[column * size + j], scale);
            inverse[column * size + j] = field.Multiply(inverse[column * size + j], scale);
        }
        // Rows above the pivot are cleared as well as those below, so no back substitution
        // follows. The pivot row is left out, as it would cancel itself.
        for (std::size_t row = 0; row < size; ++row) {
            const std::uint16_t factor = matrix[row * size + column];
            if (row == column || factor == 0)
                continue;
            for (std::size_t j = 0; j < size; ++j) {
                matrix[row * size + j] ^= field.Multiply(factor, matrix[column * size + j]);
                inverse[row * size + j] ^= field.Multiply(factor, inverse[column * size + j]);
            }
        }
    }
    return inverse;
}

// Where each of the set's input slices lies: its file, its index there.
struct SliceAt {
    // Points into the set's own list of files, so the set must outlive it unchanged.
    const Par2DescribedFile* file = nullptr;
    std::uint64_t index = 0;
};

// A slice's position in the result is its number throughout the rebuild: it picks the slice's
// constant and is what `missing` holds. Files that are not recoverable take no numbers. With
// recoverable files of 3 and 2 slices, number 3 is the second file's slice 0.
std::vector<SliceAt> SlicesOf(const Par2Set& set)
{
    std::vector<SliceAt> slices;
    for (const Par2DescribedFile& file : set.files) {
        if (!file.recoverable)
            continue;
        for (std::uint64_t index = 0; index < file.slices.size(); ++index)
            slices.push_back({&file, index});
    }
    return slices;
}

// The set's PAR 2.0 files, each opened once, whichever thread asks first.
class RecoveryFiles final {
public:
    explicit RecoveryFiles(const std::string& folder) : prefix_(folder.ends_with('/') ? folder : folder + "/") {}

    // The descriptor stays owned by this object and is valid only while it lives. A failure is
    // remembered: later calls for the name get the same error without another open or log entry.
    Expected<int> Open(const std::string& name)
    {
        // Held through the open itself, so that a second thread asking for the same name waits for
        // the outcome instead of finding a half-made entry.
        const std::lock_guard lock(mutex_);
        auto [known, fresh] = files_.try_emplace(name);
        if (fresh) {
            // The name is one the folder listed, never one a packet gave.
            known->second =
                FileDescriptor(::open((prefix_ + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the check for a
            // regular file then turns such a thing away.
            struct stat status {};
            if (!known->second.IsOpen() || ::fstat(known->second.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
                // errno is taken only where the open failed. A file that opened but is not
                // regular, or could not be examined, is recorded with 0.
                const int error = known->second.IsOpen() ? 0 : errno;
                known->second = FileDescriptor();
                LogFailure(LogConcern::Checksums, "opening a PAR 2.0 file for its recovery data", prefix_ + name,
                           error);
                errors_[name] = error;
            }
        }
        if (!known->second.IsOpen())
            return Failure{"opening a PAR 2.0 file for its recovery data", errors_[name]};
        return known->second.Get();
    }

private:
    const std::string prefix_;
    // Guards both maps; the prefix is constant and needs no lock.
    std::mutex mutex_;
    std::map<std::string, FileDescriptor> files_;
    std::map<std::string, int> errors_;
};

// Whether a recovery slice's packet is as its digest says, read in full.
bool PacketIntact(RecoveryFiles& files, const Par2RecoverySliceNote& note, std::uint64_t sliceSize)
{
    // The length has to be exact, as later reads take a full slice from the packet: a slice size
    // of 1,000 needs 64 + 4 + 1,000 = 1,068 bytes.
    if (note.length != kRecoveryDataAt + sliceSize)
        return false;
    // A file that cannot be opened or read makes this slice unusable but does not fail the
    // rebuild, so another recovery slice can take its place.
    const Expected<int> fd = files.Open(note.file);
    if (!fd)
        return false;
    unsigned char header[32];
    if (!ReadAt(fd.value(), header, sizeof header, note.offset))
        return false;
    Digester digest(HashAlgorithm::Md5);
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    const auto piece = std::make_unique<unsigned char[]>(kPiece);
    // The digest, at byte 16 of the header, covers the packet from byte 32 on: set id, type,
    // exponent and data.
    for (std::uint64_t at = note.offset + 32, end = note.offset + note.length; at < end;) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(kPiece, end - at));
        if (!ReadAt(fd.value(), piece.get(), length, at) || !digest.Add(piece.get(), length))
            return false;
        at += length;
    }
    const auto md5 = digest.Finish();
    const bool intact = md5 && std::equal(md5->begin(), md5->end(), header + 16);
    if (!intact)
        LogFailure(LogConcern::Checksums, "a PAR 2.0 recovery slice is damaged", note.file);
    return intact;
}

}  // namespace

// Each recovery slice gives a row, with a column for each missing slice holding its constant
// raised to the exponent. Exponents are tried in the order given, and one is kept only if its row
// is independent of those kept before. With constants 2 and 4, exponents 0 and 1 give {1, 1} and
// {2, 4}, which are independent. None is returned if fewer rows than missing slices are found.
std::optional<Par2Decoding> ChoosePar2Decoding(const Par2Field& field, const std::vector<std::uint16_t>& missing,
                                               const std::vector<std::uint32_t>& exponents,
                                               const std::function<bool(std::uint32_t exponent)>& usable)
{
    const std::size_t size = missing.size();
    Par2Decoding decoding;
    std::vector<EchelonRow> basis;
    std::vector<std::uint16_t> matrix;
    for (const std::uint32_t exponent : exponents) {
        if (decoding.exponents.size() == size)
            break;
        std::vector<std::uint16_t> row(size);
        for (std::size_t column = 0; column < size; ++column)
            row[column] = field.Power(missing[column], exponent);
        // Reduced as a copy, since the inverse must be that of the original rows.
        std::vector<std::uint16_t> reduced = row;
        const std::optional<std::size_t> pivot = Reduce(field, basis, reduced);
        // Independence is tested first because `usable` may read a whole packet. A refused row
        // stays out of the basis, so it does not rule out later ones.
        if (!pivot || !usable(exponent))
            continue;
        const std::uint16_t scale = field.Inverse(reduced[*pivot]);
        for (std::uint16_t& value : reduced)
            value = field.Multiply(value, scale);
        basis.push_back({std::move(reduced), *pivot});
        // Exponents and matrix rows are added together: column j of the inverse belongs to the
        // j-th chosen exponent.
        decoding.exponents.push_back(exponent);
        matrix.insert(matrix.end(), row.begin(), row.end());
    }
    if (decoding.exponents.size() < size)
        return std::nullopt;
    decoding.inverse = Inverted(field, std::move(matrix), size);
    return decoding;
}

// `missing` must be ascending and without repeats. `read` and `write` are called from several
// workers at once, and strips are written before their slice's checksum can be compared, so a
// slice reported as mismatched, or a failed rebuild, has already had bytes written.
Expected<Par2Rebuilt> RebuildPar2Slices(const Par2Set& set, const std::string& folder,
                                        const std::vector<std::uint64_t>& missing, const Par2SliceReader& read,
                                        const Par2SliceWriter& write, std::size_t memory, unsigned threads)
{
    if (missing.empty())
        return Par2Rebuilt{};
    const std::vector<SliceAt> slices = SlicesOf(set);
    // Checking the last number alone covers the others because the list is ascending.
    if (slices.size() > kPar2MostInputSlices || missing.back() >= slices.size() || set.sliceSize % 4 != 0)
        return Failure{"a PAR 2.0 set describes more slices than its format allows", 0};
    const Par2Field field;
    const std::vector<std::uint16_t> constants = Par2InputConstants(field, slices.size());
    std::vector<std::uint16_t> missingConstants;
    for (const std::uint64_t slice : missing)
        missingConstants.push_back(constants[slice]);

    RecoveryFiles files(folder);
    std::map<std::uint32_t, const Par2RecoverySliceNote*> notes;
    // Of several notes with one exponent, emplace keeps the first.
    for (const Par2RecoverySliceNote& note : set.recoverySlices)
        notes.emplace(note.exponent, &note);
    const std::optional<Par2Decoding> decoding =
        ChoosePar2Decoding(field, missingConstants, set.recoveryExponents, [&](std::uint32_t exponent) {
            return PacketIntact(files, *notes.at(exponent), set.sliceSize);
        });
    if (!decoding)
        return Failure{"too few usable PAR 2.0 recovery slices to rebuild the damaged slices", 0};
    const std::size_t size = missing.size();

    // Each missing slice is the chosen recovery slices, and every other
    // input slice, each times its factor: the inverse's row for the first,
    // for the others the row times their constants' powers.
    std::vector<std::uint64_t> present;
    // Both sequences ascend, so one pass parts them: of 5 slices with 1 and 3 missing, 0, 2 and 4
    // are present.
    for (std::uint64_t slice = 0, next = 0; slice < slices.size(); ++slice) {
        if (next < size && missing[next] == slice)
            ++next;
        else
            present.push_back(slice);
    }
    std::vector<std::uint16_t> presentFactors(present.size() * size);
    {
        std::vector<std::uint16_t> powers(size);
        for (std::size_t p = 0; p < present.size(); ++p) {
            for (std::size_t j = 0; j < size; ++j)
                powers[j] = field.Power(constants[present[p]], decoding->exponents[j]);
            // A recovery slice is the XOR of all input slices times their powers, so the present
            // ones can be moved across and multiplied by the inverse. With exponent 1, missing
            // constant 2 and present constant 4, R = 2M ^ 4P gives M = R/2 ^ 2P: the present
            // slice's factor is 2.
            for (std::size_t m = 0; m < size; ++m) {
                std::uint16_t factor = 0;
                for (std::size_t j = 0; j < size; ++j)
                    factor ^= field.Multiply(decoding->inverse[m * size + j], powers[j]);
                presentFactors[p * size + m] = factor;
            }
        }
    }

    // The sources a missing slice is made of, in one order: the chosen
    // recovery slices, then the input slices present.
    std::vector<const Par2RecoverySliceNote*> chosen;
    for (const std::uint32_t exponent : decoding->exponents)
        chosen.push_back(notes.at(exponent));
    const std::size_t sources = size + present.size();
    const auto readSource = [&](std::size_t source, std::uint64_t offset, unsigned char* into,
                                std::size_t length) -> Expected<> {
        if (source >= size)
            return read(present[source - size], offset, into, length);
        const Par2RecoverySliceNote& note = *chosen[source];
        const Expected<int> fd = files.Open(note.file);
        if (!fd)
            return fd.failure();
        return ReadAt(fd.value(), into, length, note.offset + kRecoveryDataAt + offset);
    };
    // The two tables are laid out differently: the inverse has a row for each missing slice,
    // presentFactors a row for each source.
    const auto factorOf = [&](std::size_t source, std::size_t m) {
        return source < size ? decoding->inverse[m * size + source] : presentFactors[(source - size) * size + m];
    };

    // No more workers than missing slices, so each has at least one, and at least one worker even
    // where `threads` is 0.
    const unsigned workers = unsigned(std::clamp<std::size_t>(threads, 1, size));
    const std::size_t batch = std::min(kBatchSources, sources);
    const auto rebuild = [&](unsigned worker) -> Expected<std::vector<std::uint64_t>> {
        std::vector<std::size_t> mine;
        // Slices are dealt out in turn, so no two workers rebuild the same one: of 5 with 2
        // workers, the first takes 0, 2 and 4, the second 1 and 3.
        for (std::size_t m = worker; m < size; m += workers)
            mine.push_back(m);
        // Each rebuilt strip takes a whole batch of sources while it stays
        // in the first-level cache, and the batch stays in the second for all
        // of them. Longer strips multiply no faster (525 KiB regions go
        // at the speed of 32 KiB ones), yet stream every rebuilt byte through
        // memory, which the other core shares, for each source; strips of a
        // few KiB lose a fifth to the cost of each call.
        const std::size_t perWorker = std::max<std::size_t>(memory / workers, kAlignment * 2);
        std::size_t strip =
            std::min<std::size_t>({std::size_t(set.sliceSize), kLongestStrip, perWorker / (mine.size() + batch)});
        // Rounded down to the alignment: 512 KiB for a worker with 3 slices and a batch of 16
        // gives 27,594, cut to 27,584. The floor of 64 may exceed a tiny memory limit, but a strip
        // of zero would never advance the loop below.
        strip = std::max(kAlignment, strip / kAlignment * kAlignment);
        const AlignedBytes rebuilt = Aligned(strip * mine.size());
        const AlignedBytes pieces = Aligned(strip * batch);
        std::vector<std::unique_ptr<Digester>> md5s;
        std::vector<std::unique_ptr<Digester>> crcs;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            md5s.push_back(std::make_unique<Digester>(HashAlgorithm::Md5));
            crcs.push_back(std::make_unique<Digester>(HashAlgorithm::Crc32));
        }
        for (std::uint64_t offset = 0; offset < set.sliceSize; offset += strip) {
            const std::size_t length = std::size_t(std::min<std::uint64_t>(strip, set.sliceSize - offset));
            // MultiplyAdd adds to what is there, so each strip has to start from zero.
            std::memset(rebuilt.get(), 0, strip * mine.size());
            for (std::size_t first = 0; first < sources; first += batch) {
                const std::size_t count = std::min(batch, sources - first);
                for (std::size_t k = 0; k < count; ++k) {
                    if (Expected<> got = readSource(first + k, offset, pieces.get() + k * strip, length); !got)
                        return got.failure();
                }
                for (std::size_t i = 0; i < mine.size(); ++i) {
                    for (std::size_t k = 0; k < count; ++k)
                        field.MultiplyAdd(pieces.get() + k * strip, rebuilt.get() + i * strip,
                                          factorOf(first + k, mine[i]), length);
                }
            }
            // Digests take bytes in order, which holds because offsets only ascend and each slice
            // stays with one worker.
            for (std::size_t i = 0; i < mine.size(); ++i) {
                const unsigned char* bytes = rebuilt.get() + i * strip;
                if (!md5s[i]->Add(bytes, length) || !crcs[i]->Add(bytes, length))
                    return Failure{"OpenSSL could not hash a rebuilt slice", 0};
                if (Expected<> written = write(missing[mine[i]], offset, bytes, length); !written)
                    return written.failure();
            }
        }
        // A mismatch is a result rather than a failure, and a digest that could not be finished
        // counts as one.
        std::vector<std::uint64_t> mismatched;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const SliceAt& at = slices[missing[mine[i]]];
            const Par2SliceChecksum& expected = at.file->slices[at.index];
            const auto md5 = md5s[i]->Finish();
            const auto crc = crcs[i]->Finish();
            if (!md5 || !crc || !Par2SliceMatches(expected, &*md5, *crc))
                mismatched.push_back(missing[mine[i]]);
        }
        return mismatched;
    };

    std::vector<BackgroundTask<Expected<std::vector<std::uint64_t>>>> running;
    // The worker number is captured by value, as the loop changes it; `rebuild` is shared by
    // reference and has to outlive the tasks.
    for (unsigned worker = 0; worker < workers; ++worker)
        running.emplace_back([&rebuild, worker] { return rebuild(worker); });
    Par2Rebuilt result;
    std::optional<Failure> failed;
    for (BackgroundTask<Expected<std::vector<std::uint64_t>>>& task : running) {
        Expected<std::vector<std::uint64_t>> done = task.Get();
        // The remaining tasks are still collected after a failure, and the first failure in worker
        // order is the one returned.
        if (!done && !failed)
            failed = done.failure();
        else if (done)
            result.mismatched.insert(result.mismatched.end(), done.value().begin(), done.value().end());
    }
    if (failed)
        return *failed;
    // The workers' lists interleave, so joining them does not leave the numbers in order.
    std::sort(result.mismatched.begin(), result.mismatched.end());
    return result;
}

}  // namespace rennox::platform
