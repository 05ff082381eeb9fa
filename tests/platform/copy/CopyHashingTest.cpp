/*
 * Checks Digester against known digests and then CopyHashing, which feeds a set of digesters from
 * the file a copy is writing. The order is the same in most tests: build the hashing with the
 * expected length and its sinks, let the copy report through Progress, call Wait, and only then
 * finish the digesters. Some tests call Start, Advance and End themselves in place of a copy, to
 * fix exactly what the hashing is told. Others cover failed reads, a hashing dropped half way and
 * a process that cannot make threads.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/checksums/Digester.h"
#include "platform/copy/CopyHashing.h"
#include "platform/copy/FileCopy.h"
#include "platform/files/FileDescriptor.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

// Tests pair their digesters with this array by index, so they must be created in its order.
constexpr HashAlgorithm kAll[] = {HashAlgorithm::Crc32, HashAlgorithm::Md5, HashAlgorithm::Sha1, HashAlgorithm::Sha256,
                                  HashAlgorithm::Sha512};

// "none" where no digest could be taken.
std::string Hex(const std::optional<std::vector<unsigned char>>& digest)
{
    if (!digest)
        return "none";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : *digest) {
        // The high half comes first: the byte 0xcb gives 12 and then 11, which is "cb".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// The reference the other tests compare with: everything in a single Add. It uses EXPECT because
// ASSERT returns without a value and cannot be used in a function that returns one.
std::string DigestOf(HashAlgorithm algorithm, std::string_view bytes)
{
    Digester digester(algorithm);
    EXPECT_TRUE(digester.Add(bytes.data(), bytes.size()));
    return Hex(digester.Finish());
}

// Bytes with no period a misplaced piece could hide in.
std::string Noise(std::size_t size)
{
    std::string bytes(size, '\0');
    // A fixed start gives the same bytes on every run. It must not be zero, since shifts and
    // exclusive-ors would keep a zero state at zero for good.
    std::uint64_t state = 0x2545f4914f6cdd1dULL;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Takes the top 8 of the state's 64 bits.
        byte = char(state >> 56);
    }
    return bytes;
}

// Several MiB and an odd length, so that the last piece read is short.
const std::string& SourceBytes()
{
    // Made once, on first use, and shared by the tests: 5242880 + 12345 = 5255225 bytes.
    static const std::string bytes = Noise((std::size_t{5} << 20) + 12345);
    return bytes;
}

// An input and its digest, written in lower-case hex as Hex prints it.
struct Vector {
    HashAlgorithm algorithm;
    std::string_view bytes;
    std::string_view digest;
};

TEST(Digester, GivesTheKnownDigests)
{
    const Vector vectors[] = {
        {HashAlgorithm::Crc32, "", "00000000"},
        {HashAlgorithm::Crc32, "abc", "352441c2"},
        {HashAlgorithm::Crc32, "123456789", "cbf43926"},
        {HashAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {HashAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {HashAlgorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {HashAlgorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HashAlgorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {HashAlgorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HashAlgorithm::Sha512, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {HashAlgorithm::Sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const Vector& vector : vectors) {
        SCOPED_TRACE(std::string(AlgorithmName(vector.algorithm)) + " of \"" + std::string(vector.bytes) + "\"");
        Digester digester(vector.algorithm);
        EXPECT_TRUE(digester.Add(vector.bytes.data(), vector.bytes.size()));
        const auto digest = digester.Finish();
        // Stops here if there is no digest, because the next line dereferences it.
        ASSERT_TRUE(digest);
        // The length counts bytes, so it is half the number of hex digits: 4 for the 8 digits of a
        // CRC-32.
        EXPECT_EQ(digest->size(), DigestLength(vector.algorithm));
        EXPECT_EQ(Hex(digest), vector.digest);
    }
}

TEST(Digester, GivesTheSameDigestFedInOddPiecesAsAtOnce)
{
    const std::string bytes = Noise((std::size_t{3} << 20) + 7);
    // The sizes include an empty piece, one byte less than the 64-byte block of MD5, SHA-1 and
    // SHA-256, and one of more than a MiB, so that pieces end in the middle of blocks.
    const std::size_t pieces[] = {1, 0, 63, 4099, (std::size_t{1} << 20) + 17, 5};
    for (HashAlgorithm algorithm : kAll) {
        SCOPED_TRACE(AlgorithmName(algorithm));
        Digester digester(algorithm);
        // The index moves on even when the piece is empty, so the zero in the list cannot stall
        // the loop.
        for (std::size_t at = 0, next = 0; at < bytes.size(); next = (next + 1) % std::size(pieces)) {
            // Cuts the last piece to what is left. A full round is 1052761 bytes; two rounds and
            // the first four pieces of the third leave 1036050 of the 3145735, less than the
            // 1048593 that come next.
            const std::size_t piece = std::min(pieces[next], bytes.size() - at);
            EXPECT_TRUE(digester.Add(bytes.data() + at, piece));
            at += piece;
        }
        EXPECT_EQ(Hex(digester.Finish()), DigestOf(algorithm, bytes));
    }
}

// Holds an open source and an open, empty output. The output is opened for reading as well as
// writing, because the hashing reads back through the descriptor the copy writes to.
class CopyHashingTest : public ::testing::Test {
protected:
    CopyHashingTest()
        : path_(dir_.Write("source.bin", SourceBytes())), source_(::open(path_.c_str(), O_RDONLY)),
          output_(::open((dir_ / "output.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {}

    // Copies the source's first `length` bytes into the output behind
    // `before`, telling the hashing; the copy's result.
    CopyResult Copy(CopyHashing& hashing, std::int64_t length, const std::string& before = {})
    {
        // Written by position, so the output's own offset stays where it was. The copy then starts
        // right behind these bytes: at 18 for "the sources before", at 0 when there are none.
        EXPECT_EQ(::pwrite(output_.Get(), before.data(), before.size(), 0), ssize_t(before.size()));
        return CopyPrefix(source_.Get(), output_.Get(), std::int64_t(before.size()), length, &hashing.Progress());
    }

    // The order of these members matters: the path is made in the folder, and both descriptors are
    // opened from the two.
    const TempDir dir_;
    const std::string path_;
    const FileDescriptor source_;
    const FileDescriptor output_;
};

// Each digester gets the bytes, whatever it had before: the whole's running
// digest goes on from the sources before, a part's own starts afresh.
TEST_F(CopyHashingTest, FeedsEveryDigesterTheBytesTheCopyWrote)
{
    const std::int64_t size = std::int64_t(SourceBytes().size());
    // The whole source, a length that stops short of its end, and nothing at all, for which a
    // fresh digester must give the digest of empty input.
    for (const std::int64_t length : {size, size - 4097, std::int64_t{0}}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string_view hashed = std::string_view(SourceBytes()).substr(0, std::size_t(length));
        const std::string before = "the sources before";
        // Held by pointer so that a digester keeps its address while the vectors grow, since the
        // hashing is given plain pointers. Both vectors are declared before the hashing and
        // therefore outlive it.
        std::vector<std::unique_ptr<Digester>> afresh;
        std::vector<std::unique_ptr<Digester>> goingOn;
        std::vector<ByteSink*> all;
        for (HashAlgorithm algorithm : kAll) {
            all.push_back(afresh.emplace_back(std::make_unique<Digester>(algorithm)).get());
            all.push_back(goingOn.emplace_back(std::make_unique<Digester>(algorithm)).get());
            EXPECT_TRUE(goingOn.back()->Add(before.data(), before.size()));
        }
        CopyHashing hashing(length, all);
        // The output now begins with 18 bytes that are not part of this copy. The fresh digesters
        // would be wrong if the hashing read the file from its start.
        const CopyResult copied = Copy(hashing, length, before);
        EXPECT_EQ(copied.bytes, length);
        EXPECT_TRUE(hashing.Wait());
        // Asking again must give the same answer and must not feed the bytes a second time.
        EXPECT_TRUE(hashing.Wait());
        for (std::size_t i = 0; i < std::size(kAll); ++i) {
            SCOPED_TRACE(AlgorithmName(kAll[i]));
            EXPECT_EQ(Hex(afresh[i]->Finish()), DigestOf(kAll[i], hashed));
            EXPECT_EQ(Hex(goingOn[i]->Finish()), DigestOf(kAll[i], before + std::string(hashed)));
        }
    }
}

// The digest is of what the copy's file holds, not of what the file copied
// from holds by the time it is read: bytes changed there after the copy put
// them in the output change nothing, bytes changed in the output do.
TEST_F(CopyHashingTest, HashesTheBytesTheCopysFileHolds)
{
    const std::string held = Noise(3 << 20);
    // The file is complete before the hashing hears of it, so the reports below stand in for a
    // copy.
    ASSERT_EQ(::pwrite(output_.Get(), held.data(), held.size(), 0), ssize_t(held.size()));
    Digester digester(HashAlgorithm::Sha256);
    CopyHashing hashing(std::int64_t(held.size()), {&digester});
    CopyProgress& progress = hashing.Progress();
    progress.Start(output_.Get(), 0);
    // Reports only the first MiB of three; the end reported next has to be enough to release the
    // other two.
    progress.Advance(1 << 20);
    progress.End(std::int64_t(held.size()));
    EXPECT_TRUE(hashing.Wait());
    EXPECT_EQ(Hex(digester.Finish()), DigestOf(HashAlgorithm::Sha256, held));
}

// The copy goes on through the output's own offset meanwhile.
TEST_F(CopyHashingTest, LeavesTheDescriptorsOffsetAlone)
{
    // An arbitrary place that neither a read from the start nor one up to the end would leave
    // behind. It survives only if the hashing and the copy both work by position.
    ASSERT_EQ(::lseek(output_.Get(), 4321, SEEK_SET), 4321);
    Digester digester(HashAlgorithm::Crc32);
    CopyHashing hashing(std::int64_t(SourceBytes().size()), {&digester});
    Copy(hashing, std::int64_t(SourceBytes().size()));
    EXPECT_TRUE(hashing.Wait());
    EXPECT_EQ(::lseek(output_.Get(), 0, SEEK_CUR), 4321);
}

TEST_F(CopyHashingTest, FailsWhereTheBytesCannotAllBeRead)
{
    const std::int64_t size = std::int64_t(SourceBytes().size());
    {
        SCOPED_TRACE("a copy that ends before the length");
        Digester digester(HashAlgorithm::Sha256);
        // Expects one byte more than the source has. The copy ends early, and Wait must then
        // report failure instead of waiting for a byte that will not come.
        CopyHashing hashing(size + 1, {&digester});
        EXPECT_EQ(Copy(hashing, size + 1).bytes, size);
        EXPECT_FALSE(hashing.Wait());
        EXPECT_FALSE(hashing.Wait());
    }
    {
        SCOPED_TRACE("a file that cannot be read");
        // Reading through a write-only descriptor fails with EBADF, although the progress claims
        // that 100 bytes are there.
        const FileDescriptor writeOnly(::open(path_.c_str(), O_WRONLY));
        Digester digester(HashAlgorithm::Sha256);
        CopyHashing hashing(100, {&digester});
        hashing.Progress().Start(writeOnly.Get(), 0);
        hashing.Progress().End(100);
        EXPECT_FALSE(hashing.Wait());
    }
}

// A hashing given up on must be done with its digesters when it is gone,
// its copy under way or never begun: the join drops them right after it.
TEST_F(CopyHashingTest, IsDoneWithItsDigestersOnceGone)
{
    for (const bool begun : {false, true}) {
        SCOPED_TRACE(begun ? "copy begun" : "copy never begun");
        auto digester = std::make_unique<Digester>(HashAlgorithm::Sha512);
        {
            // Destroyed at the end of the inner block without a Wait and without the copy's end
            // being reported, so its destructor cannot count on the remaining bytes ever arriving.
            CopyHashing hashing(std::int64_t(SourceBytes().size()), {digester.get()});
            if (begun) {
                hashing.Progress().Start(source_.Get(), 0);
                hashing.Progress().Advance(1 << 20);
            }
        }
        // Frees the digester at once; a thread still feeding it would now be writing to freed
        // memory.
        digester.reset();
    }
    // A later hashing must still work after two were dropped.
    Digester other(HashAlgorithm::Md5);
    CopyHashing hashing(std::int64_t(SourceBytes().size()), {&other});
    Copy(hashing, std::int64_t(SourceBytes().size()));
    EXPECT_TRUE(hashing.Wait());
    EXPECT_EQ(Hex(other.Finish()), DigestOf(HashAlgorithm::Md5, SourceBytes()));
}

// A process at its limit of threads still gets its digests, from Wait.
TEST_F(CopyHashingTest, HashesOnTheCallersThreadWhereNoThreadCanBeHad)
{
    if (const std::string reason = CannotBecomeNobody(); !reason.empty())
        GTEST_SKIP() << "the limit on threads binds an ordinary user only: " << reason;
    EXPECT_TRUE(RunAsNobody([&] {
        // With both limits at zero the kernel refuses a new thread with EAGAIN, which std::thread
        // throws as a system_error. Privileged processes are exempt, hence the change of user.
        const rlimit none{0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
        // Proves that the limit really binds. Otherwise the digests below could come from an
        // ordinary thread, and the test would pass without touching the fallback.
        try {
            std::thread([] {}).join();
            ADD_FAILURE() << "a thread could still be made";
        } catch (const std::system_error& refused) {
            ASSERT_EQ(refused.code(), std::errc::resource_unavailable_try_again);
        }
        // Two sinks, so that the fallback has to serve each of them and not just the first.
        Digester whole(HashAlgorithm::Sha256);
        Digester part(HashAlgorithm::Crc32);
        CopyHashing hashing(std::int64_t(SourceBytes().size()), {&whole, &part});
        Copy(hashing, std::int64_t(SourceBytes().size()));
        EXPECT_TRUE(hashing.Wait());
        EXPECT_EQ(Hex(whole.Finish()), DigestOf(HashAlgorithm::Sha256, SourceBytes()));
        EXPECT_EQ(Hex(part.Finish()), DigestOf(HashAlgorithm::Crc32, SourceBytes()));
    }));
}

}  // namespace
