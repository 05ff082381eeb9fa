/*
 * Checks the reading of checksum files: which entries their bytes yield, when an unusable file
 * still matters to the reader, and which file names count as checksum files. The first table
 * passes a name and bytes to ParseChecksumFile and compares entries as text, made by two Shown
 * overloads, one from expected values and one from a parsed entry. The second adds a predicate for
 * the kept names and looks at concernsKept as well. The file name weighs as much as the bytes,
 * since it settles the format, often the algorithm, and for a lone digest the file it belongs to.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/checksums/ChecksumFile.h"
#include "tests/core/checksums/ChecksumDigests.h"
#include "tests/support/CaseName.h"

using rennox::core::IsChecksumFileName;
using rennox::core::ParseChecksumFile;
using rennox::platform::AlgorithmName;
using rennox::platform::HashAlgorithm;
using namespace rennox::testing;

namespace {

// An entry as text, so that a difference reads plainly.
std::string Shown(const std::string& name, HashAlgorithm algorithm, const std::string& hex,
                  std::optional<std::int64_t> size = std::nullopt)
{
    // Lowercased by hand so that a case may spell its digest either way: 89A33E4A and 89a33e4a
    // give the same text.
    std::string lower;
    for (const char c : hex)
        lower += char(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    // The brackets make blanks at the ends of a name visible, and a size is shown only where one
    // is known, so an entry with an unexpected size differs.
    return "[" + name + "] " + AlgorithmName(algorithm) + " " + lower + (size ? " " + std::to_string(*size) : "");
}

std::string Shown(const rennox::core::ChecksumEntry& entry)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // The bytes have to be unsigned: the shift then gives 0 to 15, and 0x9A becomes "9" and "a". A
    // negative char would index before the digits.
    for (const unsigned char byte : entry.digest)
        hex += std::string{kDigits[byte >> 4], kDigits[byte & 15]};
    // Checked for each entry shown, so a digest of the wrong length is reported as such and not
    // just as a differing text.
    EXPECT_EQ(entry.digest.size(), rennox::platform::DigestLength(entry.algorithm));
    return Shown(entry.name, entry.algorithm, hex, entry.size);
}

struct Text {
    const char* what;
    // Sets how the bytes are read. A name such as movie.sha256 or SHA1SUMS fixes the algorithm of
    // plain lines, and digests of another length are passed over. CHECKSUMS.txt fixes none, so the
    // length tells: 32 hex digits for MD5, 40 for SHA-1, 64 for SHA-256, 128 for SHA-512. A BSD
    // tag brings its own algorithm, even inside movie.sha512.
    std::string fileName;
    // May hold zero bytes: the binary case passes its length of 19, because a string built from
    // the literal alone would end at the first zero.
    std::string bytes;
    // Goes together with entries in this table: false stands beside an empty list, true beside at
    // least one entry.
    bool usable;
    // In the order of the lines. From the BSD case, the SHA384 and BLAKE2b lines add nothing, nor
    // does the SHA256 tag with a digest of MD5's length. "SHA256 (x) = y) = " gives the name "x) =
    // y", since the last ") = " closes it.
    std::vector<std::string> entries;  // as Shown
};

// GoogleTest prints a parameter through this, so a failure shows the case's description and not
// its raw bytes.
void PrintTo(const Text& text, std::ostream* os) { *os << text.what; }

// An SFV line is split at its last blanks, so "my movie.mkv.002   0badcafe" keeps the blank inside
// the name. A .crc file is read as key=value lines, whatever the case of the keys: a short CRC is
// filled up in front, 0012ab to 000012AB, and a size of 12x is dropped while the entry stays. Two
// differing sizes, a CRC of nine digits or the lack of a name make the record unusable.
class ChecksumFileText : public ::testing::TestWithParam<Text> {};

// A digest standing alone takes its file from the checksum file's name: movie.mkv.sha256 speaks of
// movie.mkv. It has to come first, save for a byte order mark, have the algorithm's length, and be
// followed by nothing but blanks and line ends. SHA256SUMS names no single file, so a lone digest
// in it is unusable.
TEST_P(ChecksumFileText, GivesTheEntriesItCanRead)
{
    const Text& text = GetParam();
    // Escapes count only on a line that starts with a backslash, as md5sum writes them: there \n
    // in a name becomes a line feed. An escape such as \t or a lone backslash at the end costs the
    // line its entry. Without the leading backslash, plain\nbackslash stays as written.
    const auto contents = ParseChecksumFile(text.fileName, text.bytes);
    EXPECT_EQ(contents.usable, text.usable);
    std::vector<std::string> entries;
    for (const auto& entry : contents.entries)
        entries.push_back(Shown(entry));
    EXPECT_EQ(entries, text.entries);
}

using enum HashAlgorithm;

// A damaged line is passed over, but a contradiction spoils the whole file. Of the seven malformed
// or truncated SFV lines and their good neighbour, movie.005 alone gives an entry. Names are
// compared once a leading ./ is dropped, so a and ./a with two MD5 digests leave the file
// unusable, the blameless b included. The same digest twice makes one entry, and digests of two
// algorithms for one name make two.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChecksumFileText,
    ::testing::Values(
        Text{"sfv with comments and names with blanks",
             "movie.sfv",
             "; made by a splitter\n;movie.mkv.001 00000000\nmovie.mkv.001 89A33E4A\nmy movie.mkv.002   0badcafe\n"
             "tab\tname\t12345678\n",
             true,
             {Shown("movie.mkv.001", Crc32, "89A33E4A"), Shown("my movie.mkv.002", Crc32, "0badcafe"),
              Shown("tab\tname", Crc32, "12345678")}},
        Text{"sfv with bom, crlf and trailing blanks",
             "MOVIE.SFV",
             "\xEF\xBB\xBFmovie.001 89a33e4a  \r\nmovie.002 0BADCAFE\t\r\n\r\n",
             true,
             {Shown("movie.001", Crc32, "89A33E4A"), Shown("movie.002", Crc32, "0BADCAFE")}},
        Text{"sfv malformed and truncated lines passed over",
             "x.sfv",
             "movie.001\nmovie.002 89A33E4\nmovie.003 89A33E4G\n 89A33E4A\nmovie.004 89A33E4A0\n"
             "movie.005 89A33E4A\nmovie.006 89A3",
             true,
             {Shown("movie.005", Crc32, "89A33E4A")}},
        Text{"sfv of comments only", "x.sfv", "; nothing\n;here\n", false, {}},
        Text{"empty file", "x.sfv", "", false, {}},
        Text{"binary junk",
             "x.sha256",
             std::string("\x7F"
                         "ELF\x02\x01\x01\0\0\0\xFF\xFE  \n\x89PNG",
                         19),
             false,
             {}},
        Text{"md5sum text and binary lines with folders",
             "movie.md5",
             kMd5A + "  movie.001\n" + kMd5B + " *movie.002\n" + kMd5A + "  ./movie.003\n" + kMd5A + "  sub/movie.004\n"
                 + kMd5B + " single space\n",
             true,
             {Shown("movie.001", Md5, kMd5A), Shown("movie.002", Md5, kMd5B), Shown("movie.003", Md5, kMd5A),
              Shown("sub/movie.004", Md5, kMd5A), Shown("single space", Md5, kMd5B)}},
        Text{"names through other folders",
             "MD5SUMS",
             kMd5A + "  sub/movie.001\n" + kMd5A + "  ../x\n" + kMd5B + "  ./../y\n" + kMd5B + "  /z\n",
             true,
             {Shown("sub/movie.001", Md5, kMd5A), Shown("../x", Md5, kMd5A), Shown("../y", Md5, kMd5B),
              Shown("/z", Md5, kMd5B)}},
        Text{"the name's algorithm rules out other lengths",
             "movie.sha256",
             kMd5A + "  movie.001\n" + kSha256 + "  movie.002\n" + kSha1 + "  movie.003\n",
             true,
             {Shown("movie.002", Sha256, kSha256)}},
        Text{"no algorithm in the name: told by the length",
             "CHECKSUMS.txt",
             kMd5A + "  a\n" + kSha1 + "  b\n" + kSha256 + "  c\n" + kSha512 + "  d\n" + kMd5A.substr(0, 30) + "  e\n"
                 + "89A33E4A  f\n",
             true,
             {Shown("a", Md5, kMd5A), Shown("b", Sha1, kSha1), Shown("c", Sha256, kSha256),
              Shown("d", Sha512, kSha512)}},
        Text{"escaped names",
             "SHA1SUMS",
             "\\" + kSha1 + "  new\\nline\n\\" + kSha1 + " *back\\\\slash\n\\" + kSha1 + "  carriage\\r\n\\" + kSha1
                 + "  bad\\tescape\n\\" + kSha1 + "  ends\\\n" + kSha1 + "  plain\\nbackslash\n",
             true,
             {Shown("new\nline", Sha1, kSha1), Shown("back\\slash", Sha1, kSha1), Shown("carriage\r", Sha1, kSha1),
              Shown("plain\\nbackslash", Sha1, kSha1)}},
        Text{"bsd tag lines",
             "movie.sha512",
             "SHA256 (a) = " + kSha256 + "\nMD5 (b) = " + kMd5A + "\nSHA1 (c) = " + kSha1 + "\nSHA512 (d) = " + kSha512
                 + "\nSHA384 (e) = " + kSha512.substr(0, 96) + "\nSHA256 (f) = " + kMd5A + "\nBLAKE2b (g) = " + kSha512
                 + "\nSHA256 (x) = y) = " + kSha256 + "\n\\SHA256 (na\\nme) = " + kSha256 + "\nSHA256 (h)= " + kSha256
                 + "\n",
             true,
             {Shown("a", Sha256, kSha256), Shown("b", Md5, kMd5A), Shown("c", Sha1, kSha1), Shown("d", Sha512, kSha512),
              Shown("x) = y", Sha256, kSha256), Shown("na\nme", Sha256, kSha256)}},
        Text{"only algorithms not computed", "CHECKSUMS", "SHA384 (e) = " + kSha512.substr(0, 96) + "\n", false, {}},
        Text{"names are bytes",
             "x.md5",
             kMd5A + "  \xFF\xFE\x80.001\n" + kMd5A + "  \xE6\x98\xA0\xE7\x94\xBB.002\n",
             true,
             {Shown("\xFF\xFE\x80.001", Md5, kMd5A), Shown("\xE6\x98\xA0\xE7\x94\xBB.002", Md5, kMd5A)}},
        Text{"one name twice alike is one entry",
             "x.md5",
             kMd5A + "  a\n" + kMd5A + " *a\n",
             true,
             {Shown("a", Md5, kMd5A)}},
        Text{"one name with two algorithms",
             "CHECKSUMS",
             "MD5 (a) = " + kMd5A + "\nSHA256 (a) = " + kSha256 + "\n",
             true,
             {Shown("a", Md5, kMd5A), Shown("a", Sha256, kSha256)}},
        Text{"one name, two digests", "x.md5", kMd5A + "  a\n" + kMd5A + "  b\n" + kMd5B + "  ./a\n", false, {}},
        Text{"one name, two crcs", "x.sfv", "a 89A33E4A\na 89A33E4B\n", false, {}},
        Text{"splitter's record",
             "movie.crc",
             "\xEF\xBB\xBF"
             "CRC32=0012ab\r\nSize=123456\r\nfilename=my movie.mkv\r\nversion=1\r\n",
             true,
             {Shown("my movie.mkv", Crc32, "000012AB", 123456)}},
        Text{"splitter's record without a size",
             "movie.crc",
             "filename=movie.mkv\ncrc32=89A33E4A\n",
             true,
             {Shown("movie.mkv", Crc32, "89A33E4A")}},
        Text{"splitter's record with an unreadable size",
             "movie.crc",
             "filename=movie.mkv\ncrc32=89A33E4A\nsize=12x\n",
             true,
             {Shown("movie.mkv", Crc32, "89A33E4A")}},
        Text{"splitter's record without a name", "movie.crc", "size=5\ncrc32=89A33E4A\n", false, {}},
        Text{"splitter's record with a bad crc", "movie.crc", "filename=a\ncrc32=89A33E4A1\n", false, {}},
        Text{"splitter's record saying two sizes",
             "movie.crc",
             "filename=a\ncrc32=89A33E4A\nsize=5\nsize=6\n",
             false,
             {}},
        Text{"no checksum file's name", "movie.txt", kMd5A + "  a\n", false, {}},
        Text{"a bare digest is the named file's",
             "movie.mkv.sha256",
             kSha256 + "\n",
             true,
             {Shown("movie.mkv", Sha256, kSha256)}},
        Text{"a bare digest without a line end", "x.iso.sha1", kSha1, true, {Shown("x.iso", Sha1, kSha1)}},
        Text{"a bare digest with blanks and line ends after it",
             "Disc.ISO.MD5",
             kMd5A + " \t\r\n\n  ",
             true,
             {Shown("Disc.ISO", Md5, kMd5A)}},
        Text{"a bare digest of a bom'd file",
             "d.sha512",
             "\xEF\xBB\xBF" + kSha512 + "\r\n",
             true,
             {Shown("d", Sha512, kSha512)}},
        Text{"a bare digest of another algorithm's length", "movie.mkv.sha256", kMd5A + "\n", false, {}},
        Text{"a bare digest cut short", "movie.mkv.md5", kMd5A.substr(1) + "\n", false, {}},
        Text{"a bare digest followed by more", "movie.mkv.md5", kMd5A + "\nnotes\n", false, {}},
        Text{"a bare digest behind blanks", "movie.mkv.md5", " " + kMd5A + "\n", false, {}},
        Text{"a bare digest in a file of no one name", "SHA256SUMS", kSha256 + "\n", false, {}}),
    rennox::testing::CaseName{});

// Whether a file that cannot be used speaks of any file the reader keeps,
// "movie.mkv" and "movie.mkv.001" here: one that names nothing kept, by a
// line or by its own name, is of no concern.
struct Concern {
    const char* what;
    std::string fileName;
    std::string bytes;
    bool usable;
    // Separate from usable: a good file may speak of nothing kept, and a broken one may still be
    // about a kept file.
    bool concernsKept;
};

void PrintTo(const Concern& concern, std::ostream* os) { *os << concern.what; }

class ChecksumFileConcern : public ::testing::TestWithParam<Concern> {};

TEST_P(ChecksumFileConcern, IsOnlyWhereAKeptNameIsSpokenOf)
{
    const Concern& concern = GetParam();
    // The predicate also limits which contradictions matter. Two digests for "other" leave the
    // file usable here, while the same clash in the table above, read without a predicate, makes
    // it unusable.
    const auto contents = ParseChecksumFile(concern.fileName, concern.bytes, [](std::string_view name) {
        return name == "movie.mkv" || name == "movie.mkv.001";
    });
    EXPECT_EQ(contents.usable, concern.usable);
    EXPECT_EQ(contents.concernsKept, concern.concernsKept);
}

// Junk in movie.mkv.sfv concerns movie.mkv through the file's own name, though no line of it can
// be read; an empty movie.mkv.001.sha256sum does the same for the part. x.crc says nothing by its
// name, so its filename line decides, and of two such lines one kept name is enough.
INSTANTIATE_TEST_SUITE_P(
    Files, ChecksumFileConcern,
    ::testing::Values(
        Concern{"junk of another name", "other.iso.sfv", "\x89PNG\r\n", false, false},
        Concern{"junk of no one name", "SHA256SUMS", "\x89PNG\r\n", false, false},
        Concern{"an empty file of another name", "notes.sha1", "", false, false},
        Concern{"junk named for a kept file", "movie.mkv.sfv", "\x89PNG\r\n", false, true},
        Concern{"junk named for a kept part", "movie.mkv.001.sha256sum", "", false, true},
        Concern{"a bare digest of the wrong length for a kept file", "movie.mkv.sha256", kMd5A + "\n", false, true},
        Concern{"a bare digest of another file", "other.iso.sha256", kSha256 + "\n", true, false},
        Concern{"a bare digest of a kept file", "movie.mkv.sha256", kSha256 + "\n", true, true},
        Concern{"another file's record in doubt", "other.crc", "filename=other.bin\ncrc32=1\ncrc32=2\n", false, false},
        Concern{"a kept file's record in doubt", "x.crc", "filename=movie.mkv\ncrc32=1\nsize=4\nsize=5\n", false, true},
        Concern{"a record in doubt over its name", "x.crc", "filename=other.bin\nfilename=movie.mkv\ncrc32=1\n", false,
                true},
        Concern{"two digests of a kept file", "a.md5", kMd5A + "  movie.mkv\n" + kMd5B + "  movie.mkv\n", false, true},
        Concern{"two digests of another file", "a.md5", kMd5A + "  other\n" + kMd5B + "  other\n", true, false},
        Concern{"lines of other files only", "a.md5", kMd5A + "  other\n", true, false}),
    rennox::testing::CaseName{});

// Case does not matter. An extension needs a name before it, so ".sfv" is refused, and it has to
// come last, which rules out movie.sfv.001. Whole names such as SHA256SUMS may carry .txt but not
// .old or .md.
TEST(ChecksumFileName, IsOneOfTheKnownOnes)
{
    for (const char* name : {"movie.sfv", "Movie.SFV", "movie.crc", "movie.md5", "a.sha1", "a.sha256", "a.SHA512",
                             "a.md5sum", "a.sha1sum", "a.sha256sum", "a.sha512sum", "MD5SUMS", "sha1sums",
                             "SHA256SUMS.txt", "SHA512SUMS", "CHECKSUMS", "checksums.txt"})
        EXPECT_TRUE(IsChecksumFileName(name)) << name;
    for (const char* name : {".sfv", ".md5", "movie.sfv.001", "movie.md5.txt", "sfv", "MD5SUMS.old", "checksums.md",
                             "movie.sha384", "B2SUMS", "movie.mkv"})
        EXPECT_FALSE(IsChecksumFileName(name)) << name;
}

// Fifty thousand lines, as a checksum file at the size limit may hold.
TEST(LargeChecksumFile, IsReadWhole)
{
    std::string bytes;
    // Counting from 100000 keeps the numbers at six digits, so a line has 32 + 8 + 6 + 1 = 47
    // bytes and the whole text 2,350,000. The last name ends in 100000 + 49999 = 149999.
    for (int i = 0; i < 50000; ++i)
        bytes += kMd5A + "  movie." + std::to_string(100000 + i) + "\n";
    // Guards the test's premise: with a limit below the size of this text, it would no longer be a
    // file the reader is meant to take.
    ASSERT_LE(bytes.size(), rennox::core::kLargestChecksumFile);
    const auto contents = ParseChecksumFile("big.md5", bytes);
    EXPECT_TRUE(contents.usable);
    // Has to stop the test on a mismatch, because back() on an empty list is undefined.
    ASSERT_EQ(contents.entries.size(), 50000u);
    EXPECT_EQ(contents.entries.back().name, "movie.149999");
}

}  // namespace
