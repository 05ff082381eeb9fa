/*
 * Recognises checksum files by their names and turns their text into entries of file name,
 * algorithm, digest and sometimes size. The name alone picks the layout, and the bytes then pass
 * line by line through the parser for that layout into a Reading, which drops the names the caller
 * does not want. A line that does not parse is skipped, but a contradiction, or no line that names
 * a file, makes the whole text count for nothing. Repeats are taken out last, once the entries are
 * known to agree.
 */
#include "core/ChecksumFile.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

namespace rennox::core {

using platform::DigestLength;
using platform::HashAlgorithm;

namespace {

// Consistent keeps one slot for each algorithm and indexes by the enum's value, so those values
// must stay below this count.
constexpr std::size_t kAlgorithms = std::size(platform::kHashAlgorithms);

// Sfv lines end in the checksum, a CrcRecord spreads one file over key=value lines, and HashLines
// hold a digest and a name on each line, tagged or not.
enum class Layout { Sfv, CrcRecord, HashLines };

struct Kind {
    Layout layout = Layout::HashLines;
    // The algorithm the name promises; lines of another are not its own.
    std::optional<HashAlgorithm> algorithm;
};

// Folds ASCII letters only and ignores the locale, so the bytes of UTF-8 names pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only the first argument is folded; the second must be in lower case already, or its capitals
// match nothing.
bool SameIgnoringCase(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size()
           && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return Lower(a) == b; });
}

// A bare extension (".md5") is a hidden file's name, not a checksum file's.
bool HasExtension(std::string_view name, std::string_view lowerExtension)
{
    // Being strictly longer also keeps the subtraction in substr from wrapping below zero.
    return name.size() > lowerExtension.size()
           && SameIgnoringCase(name.substr(name.size() - lowerExtension.size()), lowerExtension);
}

// Gives nothing for a name that is no checksum file's. The first two names of a family match as
// endings, the last two only as the entire name.
std::optional<Kind> KindOf(std::string_view name)
{
    struct Family {
        HashAlgorithm algorithm;
        std::array<std::string_view, 4> names;  // two extensions, two whole names
    };
    static constexpr std::array<Family, 4> kFamilies{{
        {HashAlgorithm::Md5, {".md5", ".md5sum", "md5sums", "md5sums.txt"}},
        {HashAlgorithm::Sha1, {".sha1", ".sha1sum", "sha1sums", "sha1sums.txt"}},
        {HashAlgorithm::Sha256, {".sha256", ".sha256sum", "sha256sums", "sha256sums.txt"}},
        {HashAlgorithm::Sha512, {".sha512", ".sha512sum", "sha512sums", "sha512sums.txt"}},
    }};
    for (const Family& family : kFamilies) {
        if (HasExtension(name, family.names[0]) || HasExtension(name, family.names[1])
            || SameIgnoringCase(name, family.names[2]) || SameIgnoringCase(name, family.names[3]))
            return Kind{Layout::HashLines, family.algorithm};
    }
    if (HasExtension(name, ".sfv"))
        return Kind{Layout::Sfv, HashAlgorithm::Crc32};
    if (HasExtension(name, ".crc"))
        return Kind{Layout::CrcRecord, HashAlgorithm::Crc32};
    // These names promise no algorithm, so each line is judged by its own tag or digest length.
    if (SameIgnoringCase(name, "checksums") || SameIgnoringCase(name, "checksums.txt"))
        return Kind{Layout::HashLines, std::nullopt};
    return std::nullopt;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = Lower(c);
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

// `length` bytes from exactly twice as many hex digits.
std::optional<std::vector<unsigned char>> HexBytes(std::string_view text, std::size_t length)
{
    // Checked first, so that the loop can read both digits of every byte without running past the
    // end.
    if (text.size() != 2 * length)
        return std::nullopt;
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit is the high half: "7f" gives 7 * 16 + 15 = 127.
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return bytes;
}

// Tells the algorithm from the digest's length: 32 digits are MD5, 40 SHA-1, 64 SHA-256 and 128
// SHA-512. CRC32 is not in the list, so a bare 8-digit value is not taken for a digest here.
std::optional<HashAlgorithm> AlgorithmOfLength(std::size_t hexDigits)
{
    for (const HashAlgorithm algorithm :
         {HashAlgorithm::Md5, HashAlgorithm::Sha1, HashAlgorithm::Sha256, HashAlgorithm::Sha512}) {
        if (2 * DigestLength(algorithm) == hexDigits)
            return algorithm;
    }
    return std::nullopt;
}

// The tags md5sum --tag and BSD's tools write; others (SHA384, BLAKE2b)
// name algorithms the program does not compute.
std::optional<HashAlgorithm> AlgorithmOfTag(std::string_view tag)
{
    // An algorithm without a tag is passed over, and the case of the letters counts.
    for (const platform::HashAlgorithmTraits& traits : platform::kHashAlgorithms)
        if (traits.tag != nullptr && tag == traits.tag)
            return traits.algorithm;
    return std::nullopt;
}

std::string_view WithoutTrailingBlanks(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(" \t");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// md5sum marks a name holding a backslash or a line break with a leading
// backslash and writes those as "\\", "\n" and (lately) "\r".
std::optional<std::string> Unescaped(std::string_view name)
{
    std::string plain;
    plain.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            plain += name[i];
            continue;
        }
        // A backslash with nothing after it makes the name unreadable, as does an unknown escape
        // below; the whole line is then given up rather than a wrong name kept.
        if (++i == name.size())
            return std::nullopt;
        switch (name[i]) {
        case '\\':
            plain += '\\';
            break;
        case 'n':
            plain += '\n';
            break;
        case 'r':
            plain += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return plain;
}

std::optional<std::string> NameFrom(std::string_view text, bool escaped)
{
    if (escaped)
        return Unescaped(text);
    return std::string(text);
}

// "MD5 (name) = hex"; the name may itself hold ") = ", the digest never.
std::optional<ChecksumEntry> TagLine(std::string_view line, bool escaped)
{
    // The first " (" and the last " = " bound the name, whatever it holds. In "MD5 (a) = ..." they
    // are at 3 and 7, so the name starts at 5 and is 7 - 1 - 5 = 1 character long.
    const std::size_t open = line.find(" (");
    const std::size_t equals = line.rfind(" = ");
    // The name starts at open + 2 and its closing bracket is at equals - 1, so a smaller equals
    // would make the length below wrap. Equality means an empty name, which Take drops later.
    if (open == std::string_view::npos || equals == std::string_view::npos || equals < open + 3
        || line[equals - 1] != ')')
        return std::nullopt;
    const std::optional<HashAlgorithm> algorithm = AlgorithmOfTag(line.substr(0, open));
    if (!algorithm)
        return std::nullopt;
    auto digest = HexBytes(line.substr(equals + 3), DigestLength(*algorithm));
    auto name = NameFrom(line.substr(open + 2, equals - 1 - (open + 2)), escaped);
    if (!digest || !name)
        return std::nullopt;
    return ChecksumEntry{std::move(*name), *algorithm, std::move(*digest), std::nullopt};
}

// "hex  name" or "hex *name", as md5sum and its kin write them.
std::optional<ChecksumEntry> SumLine(std::string_view line, bool escaped, std::optional<HashAlgorithm> promised)
{
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    // The position of the first space is also the number of digits before it, which tells the
    // algorithm.
    const std::optional<HashAlgorithm> algorithm = AlgorithmOfLength(space);
    if (!algorithm || (promised && *promised != *algorithm))
        return std::nullopt;
    auto digest = HexBytes(line.substr(0, space), DigestLength(*algorithm));
    std::string_view rest = line.substr(space + 1);
    // Only one mark is taken off, so a name that itself starts with a blank or an asterisk keeps
    // it.
    if (!rest.empty() && (rest.front() == ' ' || rest.front() == '*'))
        rest.remove_prefix(1);
    auto name = NameFrom(rest, escaped);
    if (!digest || !name)
        return std::nullopt;
    return ChecksumEntry{std::move(*name), *algorithm, std::move(*digest), std::nullopt};
}

std::optional<ChecksumEntry> HashLine(std::string_view line, std::optional<HashAlgorithm> promised)
{
    // The mark stands at the head of the line, before the tag or the digest, and must go before
    // either form is tried.
    const bool escaped = line.starts_with('\\');
    if (escaped)
        line.remove_prefix(1);
    // A tagged line names its own algorithm, so the promised one matters only to the untagged
    // form.
    if (auto tagged = TagLine(line, escaped))
        return tagged;
    return SumLine(line, escaped, promised);
}

// "name CRC32"; the name may hold blanks, the checksum is the last field.
std::optional<ChecksumEntry> SfvLine(std::string_view line)
{
    // A semicolon starts a comment in an SFV file.
    if (line.starts_with(';'))
        return std::nullopt;
    const std::size_t blank = line.find_last_of(" \t");
    if (blank == std::string_view::npos)
        return std::nullopt;
    auto digest = HexBytes(line.substr(blank + 1), DigestLength(HashAlgorithm::Crc32));
    if (!digest)
        return std::nullopt;
    // Several blanks may part name and checksum: "my file.bin  1A2B3C4D" splits at the last, and
    // the one left on the name is trimmed while the inner blank stays.
    return ChecksumEntry{std::string(WithoutTrailingBlanks(line.substr(0, blank))), HashAlgorithm::Crc32,
                         std::move(*digest), std::nullopt};
}

std::optional<std::int64_t> DecimalValue(std::string_view text)
{
    // 18 digits give at most 10^18 - 1, which fits in 64 signed bits, so the loop cannot overflow.
    // A sign or a blank also means no value.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char digit : text)
        value = value * 10 + (digit - '0');
    return value;
}

// A splitter may leave out a CRC's leading zeros.
std::optional<std::vector<unsigned char>> CrcDigest(std::string_view hex)
{
    if (hex.empty() || hex.size() > 8)
        return std::nullopt;
    // Pads to the 8 digits that HexBytes demands for CRC32: "1A2B" becomes "00001A2B".
    return HexBytes(std::string(8 - hex.size(), '0') + std::string(hex), DigestLength(HashAlgorithm::Crc32));
}

// Calls `take` with each line, without its line end and trailing blanks.
template <typename Take>
void ForEachLine(std::string_view bytes, Take&& take)
{
    // A UTF-8 byte order mark would otherwise stick to the first name or digest.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    while (!bytes.empty()) {
        // With no line break left, find gives npos and min turns it into the remaining length, so
        // a last line without an end is still delivered. The second min keeps the step past the
        // break inside the text.
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        // The carriage return goes before the blanks are trimmed, as it would shield those in
        // front of it.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        take(WithoutTrailingBlanks(line));
    }
}

// md5sum writes "./name" for a file given as such.
void TakeOffCurrentFolder(std::string& name)
{
    std::size_t start = 0;
    // Repeats, so "././a" becomes "a". Each match uses up two characters that are there, so start
    // never passes the end and compare cannot throw.
    while (name.compare(start, 2, "./") == 0)
        start += 2;
    name.erase(0, start);
}

// A system call would end a path at a NUL byte, so such a name can match no file.
bool Nameless(const ChecksumEntry& entry) { return entry.name.empty() || entry.name.find('\0') != std::string::npos; }

// Collects the entries of one checksum file. It holds the filter by reference, so the filter must
// outlive it.
class Reading final {
public:
    explicit Reading(const KeepsName& keeps) : keeps_(keeps) {}

    void Take(ChecksumEntry entry)
    {
        // Comes first, because the filter and the search for repeats both compare the bare name.
        TakeOffCurrentFolder(entry.name);
        if (Nameless(entry))
            return;
        // Set before the filter is asked, so a file that speaks only of others still counts as
        // readable, with no entries. An empty filter keeps every name.
        named = true;
        if (!keeps_ || keeps_(entry.name))
            entries.push_back(std::move(entry));
    }

    std::vector<ChecksumEntry> entries;
    // Some line named a file, whether its entry was kept or not.
    bool named = false;
    // Set by CrcRecord when a key has two values; ParseChecksumFile then returns nothing from the
    // file.
    bool contradictory = false;

private:
    const KeepsName& keeps_;
};

// The one file a splitter's record describes; its keys come in any order,
// and a key given twice over with two values leaves the record in doubt.
Reading CrcRecord(std::string_view bytes, const KeepsName& keeps)
{
    Reading reading(keeps);
    // Views into the caller's bytes, which outlast the loop, so nothing is copied until the entry
    // is built.
    std::optional<std::string_view> name;
    std::optional<std::string_view> crc;
    std::optional<std::string_view> size;
    ForEachLine(bytes, [&](std::string_view line) {
        // The first equals sign ends the key, so a file name may hold more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        std::optional<std::string_view>* field = SameIgnoringCase(key, "filename") ? &name
                                                 : SameIgnoringCase(key, "crc32")  ? &crc
                                                 : SameIgnoringCase(key, "size")   ? &size
                                                                                   : nullptr;
        if (!field)
            return;
        // The same value given again does no harm; a different one marks the record for good,
        // whatever follows.
        if (*field && **field != value)
            reading.contradictory = true;
        *field = value;
    });
    // Without a name or a usable checksum nothing is taken, named stays false and the record is
    // refused as a whole.
    if (!name || name->empty() || !crc)
        return reading;
    auto digest = CrcDigest(*crc);
    if (!digest)
        return reading;
    // A size that is not a plain number is left out, and the checksum still counts.
    reading.Take(ChecksumEntry{std::string(*name), HashAlgorithm::Crc32, std::move(*digest),
                               size ? DecimalValue(*size) : std::nullopt});
    return reading;
}

Reading Lines(std::string_view bytes, const Kind& kind, const KeepsName& keeps)
{
    Reading reading(keeps);
    ForEachLine(bytes, [&](std::string_view line) {
        auto entry = kind.layout == Layout::Sfv ? SfvLine(line) : HashLine(line, kind.algorithm);
        if (entry)
            reading.Take(std::move(*entry));
    });
    return reading;
}

// Marks repeats of an entry to be dropped; false when one name has two
// digests of one algorithm, or two sizes.
bool Consistent(const std::vector<ChecksumEntry>& entries, std::vector<bool>& repeat)
{
    // One map for each algorithm, so a name may have both an MD5 and a SHA-256 digest. The keys
    // are views into the entries' names, so the entries must not move while this runs.
    std::array<std::unordered_map<std::string_view, std::size_t>, kAlgorithms> first;
    std::unordered_map<std::string_view, std::int64_t> sizes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ChecksumEntry& entry = entries[i];
        if (entry.size) {
            // Sizes are compared across algorithms, since a file has one size whichever digest
            // comes with it.
            const auto [sized, fresh] = sizes.try_emplace(entry.name, *entry.size);
            if (!fresh && sized->second != *entry.size)
                return false;
        }
        const auto [earlier, fresh] = first[std::size_t(entry.algorithm)].try_emplace(entry.name, i);
        if (fresh)
            continue;
        const ChecksumEntry& kept = entries[earlier->second];
        if (kept.digest != entry.digest)
            return false;
        // Dropped only if the sizes match too; an entry that adds a size to an earlier one without
        // stays.
        repeat[i] = kept.size == entry.size;
    }
    return true;
}

}  // namespace

bool IsChecksumFileName(std::string_view fileName) { return KindOf(fileName).has_value(); }

ChecksumFileContents ParseChecksumFile(std::string_view fileName, std::string_view bytes, const KeepsName& keeps)
{
    const std::optional<Kind> kind = KindOf(fileName);
    if (!kind)
        return {};
    Reading reading = kind->layout == Layout::CrcRecord ? CrcRecord(bytes, keeps) : Lines(bytes, *kind, keeps);
    std::vector<ChecksumEntry>& entries = reading.entries;

    std::vector<bool> repeat(entries.size());
    // Sized beforehand, as Consistent writes to repeat by index. An empty list of entries passes
    // if some line named a file.
    if (reading.contradictory || !reading.named || !Consistent(entries, repeat))
        return {};
    // Closes the gaps in place and keeps the order: with entry 1 of 0 to 2 a repeat, entry 2 moves
    // to 1 and kept ends at 2. Skipping equal indexes avoids moving an entry onto itself.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (repeat[i])
            continue;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.erase(entries.begin() + std::ptrdiff_t(kept), entries.end());
    return {std::move(entries), true};
}

}  // namespace rennox::core
