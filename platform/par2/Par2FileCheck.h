#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/checksums/ByteSink.h"
#include "platform/par2/Par2Sets.h"

namespace rennox::platform {

class Digester;

struct Par2FileVerdict {
    bool lengthMatches = false;
    bool md5Matches = false;
    // The indexes of the slices whose bytes differ from their checksums,
    // ascending; those the bytes given did not reach in full among them.
    std::vector<std::uint64_t> damagedSlices;

    bool Intact() const { return lengthMatches && md5Matches && damagedSlices.empty(); }
};

// Whether a slice's digests are those its checksum packet gives: its CRC32
// as Digester gives it, most significant byte first, and its MD5, where
// one was taken.
bool Par2SliceMatches(const Par2SliceChecksum& expected, const std::vector<unsigned char>* md5,
                      const std::vector<unsigned char>& crc);

// Checks one described file's bytes, fed in order in pieces of any size,
// against its set. A slice is checked as soon as its last byte arrives; the
// file's last slice is checked as the format pads it, with zeros up to the
// slice size. Bytes past the described length count only against the
// length and the MD5. The described file is not copied, and must outlive
// the check.
//
// The file's MD5 and its slices' checksums are each taken by a sink of its
// own, which two threads may feed at once, each every byte in order; Add
// feeds both in turn.
//
// Slices are checked by their MD5 and CRC32, or by their CRC32 alone: the
// file's MD5 is what proves it whole, and the slices' CRC32s, at a tenth of
// an MD5's cost, find which slices differ where it is not, as the format
// has them do. A slice damaged to keep its CRC32 then goes uncounted, never
// unnoticed.
enum class Par2SliceCheck { Md5AndCrc32, Crc32 };

class Par2FileCheck final {
public:
    Par2FileCheck(const Par2DescribedFile& file, std::uint64_t sliceSize,
                  Par2SliceCheck sliceCheck = Par2SliceCheck::Md5AndCrc32);
    Par2FileCheck(const Par2FileCheck&) = delete;
    Par2FileCheck& operator=(const Par2FileCheck&) = delete;
    ~Par2FileCheck();

    [[nodiscard]] bool Add(const void* bytes, std::size_t length);
    std::vector<ByteSink*> Sinks();
    // Called once, last.
    Par2FileVerdict Finish();

private:
    class Slices final : public ByteSink {
    public:
        Slices(const Par2DescribedFile& file, std::uint64_t sliceSize, Par2SliceCheck check);
        ~Slices() override;
        bool Add(const void* bytes, std::size_t length) override;
        std::uint64_t Given() const { return given_; }
        // The damaged slices, those the bytes stopped short of included.
        std::vector<std::uint64_t> Damaged() &&;

    private:
        bool EndSlice();

        const Par2DescribedFile& file_;
        std::uint64_t sliceSize_;
        std::uint64_t given_ = 0;
        std::unique_ptr<Digester> md5_;  // none where CRC32 alone is taken
        std::unique_ptr<Digester> crc_;
        std::uint64_t slicesEnded_ = 0;
        std::vector<std::uint64_t> damaged_;
    };

    const Par2DescribedFile& file_;
    std::unique_ptr<Digester> whole_;
    Slices slices_;
};

}  // namespace rennox::platform
