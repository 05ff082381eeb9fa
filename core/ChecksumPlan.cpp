#include "core/ChecksumPlan.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/ChecksumFile.h"
#include "core/PartNames.h"
#include "platform/FileIdentity.h"
#include "platform/PathParts.h"
#include "platform/SmallFiles.h"

namespace rennox::core {

namespace {

struct FoundChecksumFile {
    std::string path;
    std::string folder;  // as SplitPath gives it
    ChecksumFileContents contents;
};

// One checksum file's say about one target.
struct Claim {
    const ChecksumEntry* entry;
    std::size_t file;
};

void ReadFolder(const std::string& someFileThere, std::vector<FoundChecksumFile>& files)
{
    const auto [folder, name] = platform::SplitPath(someFileThere);
    const std::string prefix = someFileThere.substr(0, someFileThere.size() - name.size());
    for (platform::SmallFile& file : platform::ReadSmallFilesIn(folder, IsChecksumFileName, kLargestChecksumFile)) {
        ChecksumFileContents contents;
        if (file.bytes)
            contents = ParseChecksumFile(file.name, *file.bytes);
        files.push_back({prefix + file.name, folder, std::move(contents)});
    }
}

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
        total += identity->size;
    }
    return total;
}

// The claims on one target agree unless two give one algorithm two digests,
// or two sizes; then every file that takes a side goes unused.
bool Agree(const std::vector<Claim>& claims, std::set<std::size_t>& contradicting)
{
    std::array<const ChecksumEntry*, 5> firstOf{};
    std::array<bool, 5> split{};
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
            contradicting.insert(claim.file);
    }
    return false;
}

}  // namespace

bool ChecksumPlan::Checks() const
{
    return whole || std::any_of(parts.begin(), parts.end(), [](const auto& part) { return part.has_value(); });
}

ChecksumPlan PlanChecksums(const std::string& output, const std::vector<std::string>& sources)
{
    ChecksumPlan plan;
    plan.parts.resize(sources.size());
    if (sources.empty())
        return plan;

    std::vector<FoundChecksumFile> files;
    ReadFolder(sources.front(), files);
    const std::string sourceFolder = platform::SplitPath(sources.front()).first;
    const std::string outputFolder = platform::SplitPath(output).first;
    if (outputFolder != sourceFolder && !platform::NameSameFile(outputFolder, sourceFolder))
        ReadFolder(output, files);
    if (files.empty())
        return plan;

    // Rows by folder and name, for the entries of the checksum files there.
    std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::vector<std::size_t>>> rows;
    std::vector<std::pair<std::string, std::string>> rowPlaces;
    rowPlaces.reserve(sources.size());
    for (const std::string& source : sources)
        rowPlaces.push_back(platform::SplitPath(source));
    for (std::size_t row = 0; row < rowPlaces.size(); ++row)
        rows[rowPlaces[row].first][rowPlaces[row].second].push_back(row);

    const std::string outputName = platform::SplitPath(output).second;
    const std::optional<std::string> unsplitName = UnsplitName(sources);
    std::optional<std::optional<std::int64_t>> total;  // looked up once an entry needs it

    std::vector<Claim> wholeClaims;
    std::vector<std::vector<Claim>> partClaims(sources.size());
    for (std::size_t file = 0; file < files.size(); ++file) {
        const auto rowsThere = rows.find(files[file].folder);
        for (const ChecksumEntry& entry : files[file].contents.entries) {
            if (entry.name == outputName || entry.name == unsplitName) {
                if (entry.size && !total)
                    total = TotalSize(sources);
                if (!entry.size || *entry.size == *total)
                    wholeClaims.push_back({&entry, file});
            }
            if (rowsThere == rows.end())
                continue;
            const auto named = rowsThere->second.find(entry.name);
            if (named != rowsThere->second.end()) {
                for (const std::size_t row : named->second)
                    partClaims[row].push_back({&entry, file});
            }
        }
    }

    std::set<std::size_t> contradicting;
    const bool wholeAgrees = Agree(wholeClaims, contradicting);
    std::vector<bool> partAgrees(sources.size());
    for (std::size_t row = 0; row < sources.size(); ++row)
        partAgrees[row] = Agree(partClaims[row], contradicting);

    // The strongest claim of a file that contradicts nobody.
    const auto pick = [&](const std::vector<Claim>& claims) -> std::optional<ChecksumTarget> {
        const Claim* best = nullptr;
        for (const Claim& claim : claims) {
            if (!contradicting.contains(claim.file) && (!best || claim.entry->algorithm > best->entry->algorithm))
                best = &claim;
        }
        if (!best)
            return std::nullopt;
        return ChecksumTarget{best->entry->algorithm, best->entry->digest, best->entry->size, files[best->file].path};
    };
    if (wholeAgrees)
        plan.whole = pick(wholeClaims);
    for (std::size_t row = 0; row < sources.size(); ++row) {
        if (partAgrees[row])
            plan.parts[row] = pick(partClaims[row]);
    }

    for (std::size_t file = 0; file < files.size(); ++file) {
        if (!files[file].contents.usable || contradicting.contains(file))
            plan.ignored.push_back(files[file].path);
    }
    return plan;
}

}  // namespace rennox::core
