#include "core/checksums/ChecksumFile.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rennox::core {

using platform::DigestLength;
using platform::HashAlgorithm;

namespace {

enum class Layout { Sfv, CrcRecord, HashLines };

struct Kind {
    Layout layout = Layout::HashLines;
    // The algorithm the name promises; lines of another are not its own.
    std::optional<HashAlgorithm> algorithm;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size()
           && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return Lower(a) == b; });
}

// A bare extension (".md5") is a hidden file's name, not a checksum file's.
bool HasExtension(std::string_view name, std::string_view lowerExtension)
{
    return name.size() > lowerExtension.size()
           && SameIgnoringCase(name.substr(name.size() - lowerExtension.size()), lowerExtension);
}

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
    if (SameIgnoringCase(name, "checksums") || SameIgnoringCase(name, "checksums.txt"))
        return Kind{Layout::HashLines, std::nullopt};
    return std::nullopt;
}

// "movie.mkv" of "movie.mkv.sha256" or "movie.mkv.sfv": the file a checksum
// file's own name says it is about; nothing for a name like "SHA256SUMS".
std::optional<std::string_view> FileNamedBy(std::string_view name)
{
    for (const std::string_view extension :
         {".md5", ".md5sum", ".sha1", ".sha1sum", ".sha256", ".sha256sum", ".sha512", ".sha512sum", ".sfv", ".crc"}) {
        if (HasExtension(name, extension))
            return name.substr(0, name.size() - extension.size());
    }
    return std::nullopt;
}

// Only these extensions promise both one algorithm and, by the name before
// them, one file for a digest that stands alone.
std::optional<std::string_view> FileOfBareDigest(std::string_view name)
{
    for (const std::string_view extension : {".md5", ".sha1", ".sha256", ".sha512"}) {
        if (HasExtension(name, extension))
            return name.substr(0, name.size() - extension.size());
    }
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

constexpr std::size_t kLongestDigest = [] {
    std::size_t longest = 0;
    for (const platform::HashAlgorithmTraits& traits : platform::kHashAlgorithms)
        longest = std::max(longest, traits.digestLength);
    return longest;
}();

// One line's entry as read. Most lines of a large file are dropped, so it
// takes no memory of its own: its name is a view of the line, or of the
// buffer an escaped name is written out to, and its digest is in place.
struct LineEntry {
    std::string_view name;
    HashAlgorithm algorithm = HashAlgorithm::Crc32;
    std::array<unsigned char, kLongestDigest> digest{};
    std::optional<std::int64_t> size;

    std::span<const unsigned char> Digest() const { return {digest.data(), DigestLength(algorithm)}; }
};

// `length` bytes into `bytes` from exactly twice as many hex digits.
bool HexBytes(std::string_view text, std::size_t length, unsigned char* bytes)
{
    if (text.size() != 2 * length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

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
bool Unescape(std::string_view name, std::string& plain)
{
    plain.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            plain += name[i];
            continue;
        }
        if (++i == name.size())
            return false;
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
            return false;
        }
    }
    return true;
}

// `unescaped` holds an escaped name written out, until the next line's.
std::optional<std::string_view> NameFrom(std::string_view text, bool escaped, std::string& unescaped)
{
    if (!escaped)
        return text;
    if (!Unescape(text, unescaped))
        return std::nullopt;
    return unescaped;
}

// "MD5 (name) = hex"; the name may itself hold ") = ", the digest never.
std::optional<LineEntry> TagLine(std::string_view line, bool escaped, std::string& unescaped)
{
    const std::size_t open = line.find(" (");
    const std::size_t equals = line.rfind(" = ");
    if (open == std::string_view::npos || equals == std::string_view::npos || equals < open + 3
        || line[equals - 1] != ')')
        return std::nullopt;
    const std::optional<HashAlgorithm> algorithm = AlgorithmOfTag(line.substr(0, open));
    if (!algorithm)
        return std::nullopt;
    LineEntry entry{{}, *algorithm, {}, std::nullopt};
    const bool hex = HexBytes(line.substr(equals + 3), DigestLength(*algorithm), entry.digest.data());
    const auto name = NameFrom(line.substr(open + 2, equals - 1 - (open + 2)), escaped, unescaped);
    if (!hex || !name)
        return std::nullopt;
    entry.name = *name;
    return entry;
}

// "hex  name" or "hex *name", as md5sum and its kin write them.
std::optional<LineEntry> SumLine(std::string_view line, bool escaped, std::optional<HashAlgorithm> promised,
                                 std::string& unescaped)
{
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::optional<HashAlgorithm> algorithm = AlgorithmOfLength(space);
    if (!algorithm || (promised && *promised != *algorithm))
        return std::nullopt;
    LineEntry entry{{}, *algorithm, {}, std::nullopt};
    const bool hex = HexBytes(line.substr(0, space), DigestLength(*algorithm), entry.digest.data());
    std::string_view rest = line.substr(space + 1);
    if (!rest.empty() && (rest.front() == ' ' || rest.front() == '*'))
        rest.remove_prefix(1);
    const auto name = NameFrom(rest, escaped, unescaped);
    if (!hex || !name)
        return std::nullopt;
    entry.name = *name;
    return entry;
}

std::optional<LineEntry> HashLine(std::string_view line, std::optional<HashAlgorithm> promised, std::string& unescaped)
{
    const bool escaped = line.starts_with('\\');
    if (escaped)
        line.remove_prefix(1);
    if (auto tagged = TagLine(line, escaped, unescaped))
        return tagged;
    return SumLine(line, escaped, promised, unescaped);
}

// "name CRC32"; the name may hold blanks, the checksum is the last field.
std::optional<LineEntry> SfvLine(std::string_view line)
{
    if (line.starts_with(';'))
        return std::nullopt;
    const std::size_t blank = line.find_last_of(" \t");
    if (blank == std::string_view::npos)
        return std::nullopt;
    LineEntry entry{WithoutTrailingBlanks(line.substr(0, blank)), HashAlgorithm::Crc32, {}, std::nullopt};
    if (!HexBytes(line.substr(blank + 1), DigestLength(HashAlgorithm::Crc32), entry.digest.data()))
        return std::nullopt;
    return entry;
}

std::optional<std::int64_t> DecimalValue(std::string_view text)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char digit : text)
        value = value * 10 + (digit - '0');
    return value;
}

// A splitter may leave out a CRC's leading zeros.
bool CrcDigest(std::string_view hex, unsigned char* bytes)
{
    constexpr std::size_t kDigits = 2 * DigestLength(HashAlgorithm::Crc32);
    if (hex.empty() || hex.size() > kDigits)
        return false;
    std::array<char, kDigits> padded;
    padded.fill('0');
    std::copy(hex.begin(), hex.end(), padded.end() - std::ptrdiff_t(hex.size()));
    return HexBytes({padded.data(), padded.size()}, DigestLength(HashAlgorithm::Crc32), bytes);
}

// Calls `take` with each line, without its line end and trailing blanks.
template <typename Take>
void ForEachLine(std::string_view bytes, Take&& take)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        take(WithoutTrailingBlanks(line));
    }
}

// md5sum writes "./name" for a file given as such.
std::string_view WithoutCurrentFolder(std::string_view name)
{
    while (name.starts_with("./"))
        name.remove_prefix(2);
    return name;
}

bool Nameless(std::string_view name) { return name.empty() || name.find('\0') != std::string_view::npos; }

// The entries kept by name and algorithm: open addressing over their
// positions, each slot holding its entry's hash, so that the hundreds of
// thousands of names of a large file take no allocation each, and a name
// sought among them seldom leaves the slots.
class EntryIndex final {
public:
    explicit EntryIndex(const std::deque<ChecksumEntry>& entries) : entries_(entries) {}
    EntryIndex(const EntryIndex&) = delete;
    EntryIndex& operator=(const EntryIndex&) = delete;

    // The position of the entry of this name and algorithm.
    std::optional<std::size_t> Find(std::string_view name, HashAlgorithm algorithm) const
    {
        if (slots_.empty())
            return std::nullopt;
        const std::size_t hash = HashOf(name, algorithm);
        for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[at];
            if (slot.position == 0)
                return std::nullopt;
            const ChecksumEntry& entry = entries_[slot.position - 1];
            if (slot.hash == hash && entry.algorithm == algorithm && entry.name == name)
                return slot.position - 1;
        }
    }

    // The entry at `position`, of a name and algorithm not found before.
    void Add(std::size_t position)
    {
        // At most half full, so that a search ends soon at an empty slot.
        if (2 * (added_ + 1) > slots_.size()) {
            std::vector<Slot> old =
                std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(16, 2 * slots_.size())));
            for (const Slot& slot : old) {
                if (slot.position != 0)
                    Place(slot);
            }
        }
        const ChecksumEntry& entry = entries_[position];
        Place({HashOf(entry.name, entry.algorithm), position + 1});
        ++added_;
    }

    void Clear()
    {
        slots_ = {};
        added_ = 0;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = 0;  // one past the entry's, 0 for an empty slot
    };

    static std::size_t HashOf(std::string_view name, HashAlgorithm algorithm)
    {
        return std::hash<std::string_view>{}(name) ^ (std::size_t(algorithm) * 0x9E3779B97F4A7C15u);
    }

    void Place(const Slot& slot)
    {
        std::size_t at = slot.hash & (slots_.size() - 1);
        while (slots_[at].position != 0)
            at = (at + 1) & (slots_.size() - 1);
        slots_[at] = slot;
    }

    const std::deque<ChecksumEntry>& entries_;
    std::vector<Slot> slots_;  // a power of two of them
    std::size_t added_ = 0;
};

// The entries kept as the lines are read, each repeat dropped at once and a
// contradiction found at once, whatever the lines' order.
class Reading final {
public:
    explicit Reading(const KeepsName& keeps) : keeps_(keeps) {}
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    void Take(const LineEntry& line)
    {
        const std::string_view name = WithoutCurrentFolder(line.name);
        if (Nameless(name))
            return;
        named = true;
        if (contradictory || !Keeps(name))
            return;
        concernsKept = true;
        if (line.size) {
            const auto sized = sizes_.find(name);
            if (sized != sizes_.end() && sized->second != *line.size)
                return Contradicted();
        }
        const std::span<const unsigned char> digest = line.Digest();
        const std::optional<std::size_t> earlier = index_.Find(name, line.algorithm);
        if (earlier) {
            const ChecksumEntry& kept = entries[*earlier];
            if (!std::equal(kept.digest.begin(), kept.digest.end(), digest.begin(), digest.end()))
                return Contradicted();
            if (kept.size == line.size)
                return;
        }
        entries.push_back({std::string(name), line.algorithm, {digest.begin(), digest.end()}, line.size});
        if (!earlier)
            index_.Add(entries.size() - 1);
        if (line.size)
            sizes_.try_emplace(entries.back().name, *line.size);
    }

    bool Keeps(std::string_view name) const { return !keeps_ || keeps_(name); }

    // Where the line being read has an escaped name, it is written out here.
    std::string unescaped;
    std::deque<ChecksumEntry> entries;
    // Some line named a file, whether its entry was kept or not.
    bool named = false;
    // Some line named a file whose entry is kept.
    bool concernsKept = false;
    bool contradictory = false;

private:
    // What the file says is worthless, and so are the entries read.
    void Contradicted()
    {
        contradictory = true;
        index_.Clear();
        sizes_.clear();
        entries.clear();
    }

    const KeepsName& keeps_;
    // Each name and algorithm's first entry.
    EntryIndex index_{entries};
    // Each name's first size, by the entries' names.
    std::unordered_map<std::string_view, std::int64_t> sizes_;
};

// The one file a splitter's record describes; its keys come in any order,
// and a key given twice over with two values leaves the record in doubt.
void ReadCrcRecord(std::string_view bytes, Reading& reading)
{
    std::optional<std::string_view> name;
    std::optional<std::string_view> crc;
    std::optional<std::string_view> size;
    bool doubtful = false;
    // A record in doubt matters only where one of the names it may be
    // about is kept.
    bool namesKept = false;
    ForEachLine(bytes, [&](std::string_view line) {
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
        if (field == &name && !value.empty() && reading.Keeps(value))
            namesKept = true;
        if (*field && **field != value)
            doubtful = true;
        *field = value;
    });
    if (doubtful) {
        reading.contradictory = true;
        reading.concernsKept = reading.concernsKept || namesKept;
        return;
    }
    if (!name || name->empty() || !crc)
        return;
    LineEntry entry{*name, HashAlgorithm::Crc32, {}, size ? DecimalValue(*size) : std::nullopt};
    if (CrcDigest(*crc, entry.digest.data()))
        reading.Take(entry);
}

// The whole file one digest of the algorithm its name promises, blanks and
// line ends after it aside: the entry of the file its name is of.
std::optional<LineEntry> BareDigest(std::string_view fileName, std::string_view bytes, const Kind& kind)
{
    const std::optional<std::string_view> named = FileOfBareDigest(fileName);
    if (!named || !kind.algorithm)
        return std::nullopt;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    const std::size_t end = bytes.find_last_not_of(" \t\r\n");
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(0, end + 1);
    LineEntry entry{*named, *kind.algorithm, {}, std::nullopt};
    if (!HexBytes(bytes, DigestLength(*kind.algorithm), entry.digest.data()))
        return std::nullopt;
    return entry;
}

void ReadLines(std::string_view bytes, const Kind& kind, Reading& reading)
{
    ForEachLine(bytes, [&](std::string_view line) {
        const auto entry =
            kind.layout == Layout::Sfv ? SfvLine(line) : HashLine(line, kind.algorithm, reading.unescaped);
        if (entry)
            reading.Take(*entry);
    });
}

}  // namespace

bool IsChecksumFileName(std::string_view fileName) { return KindOf(fileName).has_value(); }

ChecksumFileContents ParseChecksumFile(std::string_view fileName, std::string_view bytes, const KeepsName& keeps)
{
    const std::optional<Kind> kind = KindOf(fileName);
    if (!kind)
        return {};
    Reading reading(keeps);
    if (kind->layout == Layout::CrcRecord)
        ReadCrcRecord(bytes, reading);
    else if (const std::optional<LineEntry> bare = BareDigest(fileName, bytes, *kind))
        reading.Take(*bare);
    else
        ReadLines(bytes, *kind, reading);
    const std::optional<std::string_view> namedBy = FileNamedBy(fileName);
    const bool concernsKept = reading.concernsKept || (namedBy && reading.Keeps(*namedBy));
    if (reading.contradictory || !reading.named)
        return {{}, false, concernsKept};
    return {std::move(reading.entries), true, concernsKept};
}

}  // namespace rennox::core
