/*
 * Digests a file's bytes twice in one pass, once whole and once slice by slice, and compares both
 * with what its PAR 2.0 set describes. Add feeds the whole-file MD5 and then the slice sink; a
 * caller may drive the two through Sinks instead, as they share no state that changes. The slice
 * sink cuts its input at slice boundaries, where EndSlice judges the slice and readies the
 * digesters for the next. Finish ends the MD5 and moves the damaged list out, so nothing can
 * follow it.
 */
#include "platform/par2/Par2FileCheck.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/checksums/Digester.h"

namespace rennox::platform {

bool Par2SliceMatches(const Par2SliceChecksum& expected, const std::vector<unsigned char>* md5,
                      const std::vector<unsigned char>& crc)
{
    if (md5 && (md5->size() != expected.md5.size() || !std::equal(md5->begin(), md5->end(), expected.md5.begin())))
        return false;
    return crc.size() == 4
           && (std::uint32_t(crc[0]) << 24 | std::uint32_t(crc[1]) << 16 | std::uint32_t(crc[2]) << 8
               | std::uint32_t(crc[3]))
                  == expected.crc32;
}

Par2FileCheck::Par2FileCheck(const Par2DescribedFile& file, std::uint64_t sliceSize, Par2SliceCheck sliceCheck)
    : file_(file), whole_(std::make_unique<Digester>(HashAlgorithm::Md5)), slices_(file, sliceSize, sliceCheck)
{}

Par2FileCheck::~Par2FileCheck() = default;

bool Par2FileCheck::Add(const void* bytes, std::size_t length)
{
    // Kept in a variable so that a failing MD5 does not keep these bytes from the slices.
    const bool whole = whole_->Add(bytes, length);
    return slices_.Add(bytes, length) && whole;
}

std::vector<ByteSink*> Par2FileCheck::Sinks() { return {whole_.get(), &slices_}; }

Par2FileVerdict Par2FileCheck::Finish()
{
    Par2FileVerdict verdict;
    verdict.lengthMatches = slices_.Given() == file_.length;
    const auto md5 = whole_->Finish();
    verdict.md5Matches = md5 && std::equal(md5->begin(), md5->end(), file_.md5.begin());
    verdict.damagedSlices = std::move(slices_).Damaged();
    return verdict;
}

Par2FileCheck::Slices::Slices(const Par2DescribedFile& file, std::uint64_t sliceSize, Par2SliceCheck check)
    : file_(file), sliceSize_(sliceSize),
      md5_(check == Par2SliceCheck::Md5AndCrc32 ? std::make_unique<Digester>(HashAlgorithm::Md5) : nullptr),
      crc_(std::make_unique<Digester>(HashAlgorithm::Crc32))
{}

Par2FileCheck::Slices::~Slices() = default;

bool Par2FileCheck::Slices::Add(const void* bytes, std::size_t length)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (file_.recoverable && length > 0 && given_ < file_.length) {
        // The next slice boundary or the file's end: with slices of 4096 and a length of 10000,
        // 9000 bytes given lead to min(10000, 12288) = 10000.
        const std::uint64_t sliceEnd = std::min(file_.length, (given_ / sliceSize_ + 1) * sliceSize_);
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(length, sliceEnd - given_));
        if ((md5_ && !md5_->Add(at, piece)) || !crc_->Add(at, piece))
            return false;
        at += piece;
        length -= piece;
        given_ += piece;
        if (given_ == sliceEnd && !EndSlice())
            return false;
    }
    // What is left lies past the described length, or the file is not recoverable: it is counted
    // but not digested here.
    given_ += length;
    return true;
}

bool Par2FileCheck::Slices::EndSlice()
{
    // Less one, as the count already stands at the slice's end: 8192 bytes end slice 1, not 2, of
    // 4096 each. At 10000 the index is 2, with 12288 - 10000 = 2288 zeros to add.
    const std::uint64_t index = (given_ - 1) / sliceSize_;
    // The last slice's padding, a page of zeros at a time.
    static constexpr unsigned char kZeros[4096] = {};
    for (std::uint64_t padding = (index + 1) * sliceSize_ - given_; padding > 0;) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(padding, sizeof kZeros));
        if ((md5_ && !md5_->Add(kZeros, piece)) || !crc_->Add(kZeros, piece))
            return false;
        padding -= piece;
    }
    std::optional<std::vector<unsigned char>> md5;
    if (md5_ && !(md5 = md5_->Finish()))
        return false;
    const auto crc = crc_->Finish();
    if (!crc)
        return false;
    if (!Par2SliceMatches(file_.slices[index], md5 ? &*md5 : nullptr, *crc))
        damaged_.push_back(index);
    ++slicesEnded_;
    return (!md5_ || md5_->Restart()) && crc_->Restart();
}

// Slices end in order, so those found damaged all come before slicesEnded_ and the list stays
// ascending.
std::vector<std::uint64_t> Par2FileCheck::Slices::Damaged() &&
{
    // Slices the bytes stopped short of, the one they stopped in included,
    // are missing.
    for (std::uint64_t index = slicesEnded_; index < file_.slices.size(); ++index)
        damaged_.push_back(index);
    return std::move(damaged_);
}

}  // namespace rennox::platform
