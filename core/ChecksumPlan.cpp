#include "core/ChecksumPlan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/ChecksumFile.h"
#include "core/PartNames.h"
#include "platform/ChecksumFiles.h"
#include "platform/ErrorText.h"
#include "platform/FileIdentity.h"
#include "platform/PathParts.h"
#include "platform/SizeSum.h"

namespace rennox::core {

namespace {

constexpr std::size_t kAlgorithms = std::size(platform::kHashAlgorithms);

struct FoundChecksumFile {
    std::string path;
    std::string folder;  // as SplitPath gives it
    ChecksumFileContents contents;
    int error = 0;  // why it could not be read, where a system call said
};

// One checksum file's say about one target.
struct Claim {
    const ChecksumEntry* entry;
    std::size_t file;
};

// The name the whole had before it was split: every source a part of one
// run ("movie.mkv.001" → "movie.mkv", "name.part1.rar" → "name.rar").
std::optional<std::string> UnsplitName(const std::vector<std::string>& sources)
{
    std::optional<std::string> whole;
    for (const std::string& source : sources) {
        const std::string name = platform::SplitPath(source).second;
        const std::optional<NumberedName> split = TakeApartSplitName(name);
        if (!split)
            return std::nullopt;
        // A numbered extension leaves its dot on the stem; a ".partN" its
        // ".part".
        const std::size_t marker = split->suffix.empty() ? 1 : std::string_view(".part").size();
        std::string unsplit =
            std::string(split->stem.substr(0, split->stem.size() - marker)) + std::string(split->suffix);
        if (whole && *whole != unsplit)
            return std::nullopt;
        whole = std::move(unsplit);
    }
    return whole;
}

std::optional<std::int64_t> TotalSize(const std::vector<std::string>& sources)
{
    std::int64_t total = 0;
    for (const std::string& source : sources) {
        const auto identity = platform::IdentityOf(source);
        if (!identity)
            return std::nullopt;
        total = platform::AddSizes(total, identity->size);
    }
    return total;
}

// The claims on one target agree unless two give one algorithm two digests,
// or two sizes; then every file that takes a side goes unused.
bool Agree(const std::vector<Claim>& claims, std::vector<bool>& contradicting)
{
    std::array<const ChecksumEntry*, kAlgorithms> firstOf{};
    std::array<bool, kAlgorithms> split{};
    const ChecksumEntry* firstSized = nullptr;
    bool sizesSplit = false;
    for (const Claim& claim : claims) {
        const std::size_t algorithm = std::size_t(claim.entry->algorithm);
        if (!firstOf[algorithm])
            firstOf[algorithm] = claim.entry;
        else if (firstOf[algorithm]->digest != claim.entry->digest)
            split[algorithm] = true;
        if (!claim.entry->size)
            continue;
        if (!firstSized)
            firstSized = claim.entry;
        else if (*firstSized->size != *claim.entry->size)
            sizesSplit = true;
    }
    if (!sizesSplit && std::none_of(split.begin(), split.end(), [](bool s) { return s; }))
        return true;
    for (const Claim& claim : claims) {
        if (split[std::size_t(claim.entry->algorithm)] || (sizesSplit && claim.entry->size))
            contradicting[claim.file] = true;
    }
    return false;
}

struct Claims {
    std::vector<Claim> whole;
    std::vector<std::vector<Claim>> parts;  // one per row
    // Entries that name a file through folders.
    std::vector<Claim> spelt;
};

bool SpeltThroughFolders(const ChecksumEntry& entry) { return entry.name.find('/') != std::string::npos; }

// Where an entry's name spelt through folders leads, from its checksum
// file's folder.
std::string PathOf(std::string_view name, const std::string& folder)
{
    if (name.starts_with('/'))
        return std::string(name);
    return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> FileAt(const std::string& path)
{
    const auto identity = platform::IdentityOf(path);
    if (!identity)
        return std::nullopt;
    return std::pair{identity->device, identity->inode};
}

using RowFiles = std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>>;

// The rows by their files' device and inode.
RowFiles RowFilesOf(const std::vector<std::string>& sources)
{
    RowFiles rowsOf;
    for (std::size_t row = 0; row < sources.size(); ++row) {
        if (const auto file = FileAt(sources[row]))
            rowsOf[*file].push_back(row);
    }
    return rowsOf;
}

// The names of the join's files: the sources', the output's and the whole's.
std::unordered_set<std::string> JoinNamesOf(const std::string& output, const std::vector<std::string>& sources,
                                            const std::optional<std::string>& unsplitName)
{
    std::unordered_set<std::string> joinNames;
    for (const std::string& source : sources)
        joinNames.insert(platform::SplitPath(source).second);
    joinNames.insert(platform::SplitPath(output).second);
    if (unsplitName)
        joinNames.insert(*unsplitName);
    return joinNames;
}

// Keeps the entries that may name a file of the join: by its name, or
// through folders to a row's file. The claims are picked among them; a
// large shared checksum file names mostly other files, whose entries are
// not worth their memory.
class Relevance final {
public:
    Relevance(const std::string& output, const std::vector<std::string>& sources)
        : sources_(sources), unsplitName_(UnsplitName(sources)), joinNames_(JoinNamesOf(output, sources, unsplitName_))
    {}
    Relevance(const Relevance&) = delete;
    Relevance& operator=(const Relevance&) = delete;

    // The parts' own name with the number taken off, where they have one.
    const std::optional<std::string>& Unsplit() const { return unsplitName_; }
    const std::unordered_set<std::string>& JoinNames() const { return joinNames_; }
    // The rows by their files, looked up once, when first wanted.
    const RowFiles& Rows()
    {
        if (!rowFiles_)
            rowFiles_ = RowFilesOf(sources_);
        return *rowFiles_;
    }

    // For the entries of a checksum file in `folder`, which must outlive it.
    KeepsName In(const std::string& folder)
    {
        return [this, &folder](std::string_view name) {
            if (name.find('/') == std::string_view::npos)
                return joinNames_.contains(std::string(name));
            const std::string path = PathOf(name, folder);
            if (joinNames_.contains(platform::SplitPath(path).second))
                return true;
            const auto file = FileAt(path);
            return file && Rows().contains(*file);
        };
    }

private:
    const std::vector<std::string>& sources_;
    const std::optional<std::string> unsplitName_;
    const std::unordered_set<std::string> joinNames_;
    std::optional<RowFiles> rowFiles_;
};

// Entries spelt through folders ("../cs/s.001", an absolute path) name the
// file their path leads to, whatever the spelling: a row's file, found by
// device and inode, or the whole, named in the sources' or the output's
// folder. One that leads elsewhere by the name of a file of the join is
// listed; one naming any other file is as unrelated as it would be beside
// it, as many are in a folder's shared SHA256SUMS.
void ClaimSpelt(const std::vector<FoundChecksumFile>& files, const std::string& output,
                const std::vector<std::string>& sources, Relevance& relevance,
                const std::function<void(const Claim&)>& claimWhole, Claims& claims,
                std::vector<std::string>& elsewhere)
{
    const RowFiles& rowsOf = relevance.Rows();
    const std::unordered_set<std::string>& joinNames = relevance.JoinNames();
    const std::optional<std::string>& unsplitName = relevance.Unsplit();
    const auto [outputFolderPath, outputName] = platform::SplitPath(output);
    const auto outputFolder = FileAt(outputFolderPath);
    const auto sourceFolder = FileAt(platform::SplitPath(sources.front()).first);

    for (const Claim& claim : claims.spelt) {
        const std::string path = PathOf(claim.entry->name, files[claim.file].folder);
        const auto [folder, name] = platform::SplitPath(path);
        bool named = false;
        if (name == outputName || name == unsplitName) {
            const auto there = FileAt(folder);
            if (there && (there == outputFolder || there == sourceFolder)) {
                claimWhole(claim);
                named = true;
            }
        }
        if (const auto file = FileAt(path)) {
            if (const auto rows = rowsOf.find(*file); rows != rowsOf.end()) {
                for (const std::size_t row : rows->second)
                    claims.parts[row].push_back(claim);
                named = true;
            }
        }
        if (named || !joinNames.contains(name))
            continue;
        std::string listed = files[claim.file].path + ": " + claim.entry->name;
        if (std::find(elsewhere.begin(), elsewhere.end(), listed) == elsewhere.end())
            elsewhere.push_back(std::move(listed));
    }
}

Claims ClaimsOf(const std::vector<FoundChecksumFile>& files, const std::string& output,
                const std::vector<std::string>& sources, Relevance& relevance, std::vector<std::string>& elsewhere)
{
    // Rows by folder and name, so that each entry finds its rows at once,
    // however long the list.
    std::vector<std::pair<std::string, std::string>> places;
    places.reserve(sources.size());
    for (const std::string& source : sources)
        places.push_back(platform::SplitPath(source));
    std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::vector<std::size_t>>> rows;
    for (std::size_t row = 0; row < places.size(); ++row)
        rows[places[row].first][places[row].second].push_back(row);

    const std::string outputName = platform::SplitPath(output).second;
    const std::optional<std::string>& unsplitName = relevance.Unsplit();
    // The sources are looked at only for an entry that gives the whole's size.
    std::optional<std::optional<std::int64_t>> total;

    Claims claims{{}, std::vector<std::vector<Claim>>(sources.size()), {}};
    const auto claimWhole = [&](const Claim& claim) {
        const std::optional<std::int64_t>& size = claim.entry->size;
        if (size && !total)
            total = TotalSize(sources);
        if (!size || *size == *total)
            claims.whole.push_back(claim);
    };
    for (std::size_t file = 0; file < files.size(); ++file) {
        const auto rowsThere = rows.find(files[file].folder);
        for (const ChecksumEntry& entry : files[file].contents.entries) {
            if (SpeltThroughFolders(entry)) {
                claims.spelt.push_back({&entry, file});
                continue;
            }
            if (entry.name == outputName || entry.name == unsplitName)
                claimWhole({&entry, file});
            if (rowsThere == rows.end())
                continue;
            const auto named = rowsThere->second.find(entry.name);
            if (named == rowsThere->second.end())
                continue;
            for (const std::size_t row : named->second)
                claims.parts[row].push_back({&entry, file});
        }
    }
    if (!claims.spelt.empty())
        ClaimSpelt(files, output, sources, relevance, claimWhole, claims, elsewhere);
    return claims;
}

// The bytes read from one folder's checksum files in all: beyond, a folder
// full of them would cost every join from it their time.
constexpr std::size_t kChecksumFilesTogether = std::size_t(64) << 20;

void ReadFolder(const std::string& someFileThere, Relevance& relevance, std::vector<FoundChecksumFile>& files)
{
    const auto [folder, name] = platform::SplitPath(someFileThere);
    const std::string prefix = someFileThere.substr(0, someFileThere.size() - name.size());
    const KeepsName keeps = relevance.In(folder);
    platform::ReadChecksumFilesIn(
        folder, IsChecksumFileName, kLargestChecksumFile, kChecksumFilesTogether,
        [&](const std::string& fileName, const std::optional<std::string>& bytes, int error) {
            files.push_back({prefix + fileName, folder,
                             bytes ? ParseChecksumFile(fileName, *bytes, keeps) : ChecksumFileContents{}, error});
        });
}

// The strongest claim of a file that contradicts nobody.
std::optional<ChecksumTarget> Strongest(const std::vector<Claim>& claims, const std::vector<FoundChecksumFile>& files,
                                        const std::vector<bool>& contradicting)
{
    const Claim* best = nullptr;
    for (const Claim& claim : claims) {
        if (!contradicting[claim.file] && (!best || claim.entry->algorithm > best->entry->algorithm))
            best = &claim;
    }
    if (!best)
        return std::nullopt;
    return ChecksumTarget{best->entry->algorithm, best->entry->digest, best->entry->size, files[best->file].path};
}

}  // namespace

ChecksumPlan PlanChecksums(const std::string& output, const std::vector<std::string>& sources)
{
    ChecksumPlan plan;
    plan.parts.resize(sources.size());
    if (sources.empty())
        return plan;

    std::vector<FoundChecksumFile> files;
    Relevance relevance(output, sources);
    ReadFolder(sources.front(), relevance, files);
    const std::string sourceFolder = platform::SplitPath(sources.front()).first;
    const std::string outputFolder = platform::SplitPath(output).first;
    if (outputFolder != sourceFolder && !platform::NameSameFile(outputFolder, sourceFolder))
        ReadFolder(output, relevance, files);
    if (files.empty())
        return plan;

    const Claims claims = ClaimsOf(files, output, sources, relevance, plan.elsewhere);
    std::vector<bool> contradicting(files.size());
    const bool wholeAgrees = Agree(claims.whole, contradicting);
    std::vector<bool> partAgrees(sources.size());
    for (std::size_t row = 0; row < sources.size(); ++row)
        partAgrees[row] = Agree(claims.parts[row], contradicting);

    if (wholeAgrees)
        plan.whole = Strongest(claims.whole, files, contradicting);
    for (std::size_t row = 0; row < sources.size(); ++row) {
        if (partAgrees[row])
            plan.parts[row] = Strongest(claims.parts[row], files, contradicting);
    }
    for (std::size_t file = 0; file < files.size(); ++file) {
        if (!files[file].contents.usable || contradicting[file])
            plan.ignored.push_back(files[file].error == 0
                                       ? files[file].path
                                       : files[file].path + ": " + platform::ErrorText(files[file].error));
    }
    return plan;
}

}  // namespace rennox::core
