#include "platform/par2/Par2FileCheck.h"

#include <algorithm>
#include <cstring>

#include "platform/checksums/Digester.h"

namespace rennox::platform {

Par2FileCheck::Par2FileCheck(const Par2DescribedFile& file, std::uint64_t sliceSize)
    : file_(file), sliceSize_(sliceSize), whole_(std::make_unique<Digester>(HashAlgorithm::Md5)),
      sliceMd5_(std::make_unique<Digester>(HashAlgorithm::Md5)),
      sliceCrc_(std::make_unique<Digester>(HashAlgorithm::Crc32))
{}

Par2FileCheck::~Par2FileCheck() = default;

void Par2FileCheck::Add(const void* bytes, std::size_t length)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    if (!whole_->Add(at, length))
        whole_.reset();
    while (file_.recoverable && length > 0 && given_ < file_.length) {
        const std::uint64_t sliceEnd = std::min(file_.length, (given_ / sliceSize_ + 1) * sliceSize_);
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(length, sliceEnd - given_));
        sliceTaken_ = sliceMd5_->Add(at, piece) && sliceCrc_->Add(at, piece) && sliceTaken_;
        at += piece;
        length -= piece;
        given_ += piece;
        if (given_ == sliceEnd)
            EndSlice();
    }
    given_ += length;
}

void Par2FileCheck::EndSlice()
{
    const std::uint64_t index = (given_ - 1) / sliceSize_;
    // The last slice's padding, a page of zeros at a time.
    static constexpr unsigned char kZeros[4096] = {};
    for (std::uint64_t padding = (index + 1) * sliceSize_ - given_; padding > 0;) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(padding, sizeof kZeros));
        sliceTaken_ = sliceMd5_->Add(kZeros, piece) && sliceCrc_->Add(kZeros, piece) && sliceTaken_;
        padding -= piece;
    }
    const auto md5 = sliceMd5_->Finish();
    const auto crc = sliceCrc_->Finish();
    const Par2SliceChecksum& expected = file_.slices[index];
    const bool matches = sliceTaken_ && md5 && crc && std::equal(md5->begin(), md5->end(), expected.md5.begin())
                         && crc->size() == 4
                         && (std::uint32_t((*crc)[0]) << 24 | std::uint32_t((*crc)[1]) << 16
                             | std::uint32_t((*crc)[2]) << 8 | std::uint32_t((*crc)[3]))
                                == expected.crc32;
    if (!matches)
        damaged_.push_back(index);
    sliceMd5_ = std::make_unique<Digester>(HashAlgorithm::Md5);
    sliceCrc_ = std::make_unique<Digester>(HashAlgorithm::Crc32);
    sliceTaken_ = true;
    ++slicesEnded_;
}

Par2FileVerdict Par2FileCheck::Finish()
{
    Par2FileVerdict verdict;
    verdict.lengthMatches = given_ == file_.length;
    if (whole_) {
        const auto md5 = whole_->Finish();
        verdict.md5Matches = md5 && std::equal(md5->begin(), md5->end(), file_.md5.begin());
    }
    verdict.damagedSlices = std::move(damaged_);
    // Slices the bytes stopped short of, the one they stopped in included,
    // are missing.
    for (std::uint64_t index = slicesEnded_; index < file_.slices.size(); ++index)
        verdict.damagedSlices.push_back(index);
    return verdict;
}

}  // namespace rennox::platform
