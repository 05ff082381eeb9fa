/*
 * Finds which files of a join are described by the PAR 2.0 sets in the first source's folder. The
 * sets are read and grouped, the rows indexed by name, and each described file is compared with
 * the names the whole may have and with the rows. Matches gather in one claim per row and one for
 * the whole. Claims hold indexes into the sets as found, so the sets in use are moved together
 * only after the last claim, and the indexes are translated then.
 */
#include "core/checksums/Par2Proofs.h"

#include <map>
#include <utility>

#include "core/parts/PartNames.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/PathParts.h"
#include "platform/par2/Par2Files.h"
#include "platform/process/Log.h"

namespace rennox::core {
namespace {

// A folder holds a set's index file and its volumes, seldom more than a few
// dozen; their recovery data is passed over unread, so the bytes read are
// mostly the packets every file repeats.
constexpr std::size_t kMostPar2Files = 256;
constexpr std::uint64_t kPar2BytesTogether = std::uint64_t(64) << 20;

// Names and slice sizes are left out: two sets that cut the same bytes into different slices still
// agree.
bool SameDescription(const platform::Par2DescribedFile& a, const platform::Par2DescribedFile& b)
{
    return a.md5 == b.md5 && a.length == b.length;
}

// Where two sets describe one file, they must agree, or neither is used:
// whichever were taken, its verdict could be false.
class Claim final {
public:
    // Comparing with the first target alone is enough, as equal descriptions are equal to each
    // other too. Every call must pass the same, unmoved sets, since the held target is only a pair
    // of indexes into them.
    void Add(const std::vector<platform::Par2Set>& sets, Par2Target target)
    {
        if (!target_) {
            target_ = target;
            return;
        }
        const platform::Par2DescribedFile& held = sets[target_->set].files[target_->file];
        if (!SameDescription(held, sets[target.set].files[target.file]))
            split_ = true;
    }
    // Empty both where nothing was claimed and where the claims contradict; Split tells the two
    // apart.
    std::optional<Par2Target> Taken() const { return split_ ? std::nullopt : target_; }
    bool Split() const { return split_; }

private:
    std::optional<Par2Target> target_;
    bool split_ = false;
};

}  // namespace

std::string Par2Proofs::Par2File(const Par2Target& target) const
{
    const std::vector<std::string>& files = sets[target.set].mainFiles;
    return prefix + (files.empty() ? std::string() : files.front());
}

Par2Proofs FindPar2Proofs(const std::string& output, const std::vector<std::string>& sources)
{
    Par2Proofs proofs;
    if (sources.empty())
        return proofs;
    const auto [folder, firstName] = platform::SplitPath(sources.front());
    platform::Par2Sets found =
        platform::GroupPar2Sets(platform::ReadPar2FilesIn(folder, kMostPar2Files, kPar2BytesTogether));
    if (found.usable.empty())
        return proofs;
    // Cutting the name off the path keeps the separator: "/v/m.001" less the five characters of
    // "m.001" leaves "/v/". A bare file name leaves an empty prefix.
    proofs.prefix = sources.front().substr(0, sources.front().size() - firstName.size());

    // The rows by their names, those in the PAR 2.0 files' folder only.
    std::map<std::string, std::vector<std::size_t>> rowsNamed;
    // Remembers the answer for each spelling of a folder, so that a thousand rows in one folder
    // cost at most one comparison on disk.
    std::map<std::string, bool> inFolder{{folder, true}};
    for (std::size_t row = 0; row < sources.size(); ++row) {
        auto [there, name] = platform::SplitPath(sources[row]);
        const auto known = inFolder.try_emplace(there, false);
        if (known.second)
            known.first->second = platform::NameSameFile(there, folder);
        // A list, as one name can stand for several rows: the same source joined twice, for
        // example.
        if (known.first->second)
            rowsNamed[std::move(name)].push_back(row);
    }
    std::vector<std::string> wholeNames{platform::SplitPath(output).second};
    if (std::optional<std::string> unsplit = UnsplitNameOf(sources))
        wholeNames.push_back(std::move(*unsplit));

    std::vector<Claim> rowClaims(sources.size());
    Claim wholeClaim;
    std::vector<bool> used(found.usable.size());
    for (std::size_t set = 0; set < found.usable.size(); ++set) {
        const std::vector<platform::Par2DescribedFile>& files = found.usable[set].files;
        for (std::size_t file = 0; file < files.size(); ++file) {
            for (const std::string& wholeName : wholeNames) {
                if (platform::Par2NameMatches(files[file], wholeName)) {
                    wholeClaim.Add(found.usable, {set, file});
                    used[set] = true;
                    break;
                }
            }
            const auto rows = rowsNamed.find(files[file].name);
            if (rows == rowsNamed.end() || !platform::Par2NameMatches(files[file], rows->first))
                continue;
            for (const std::size_t row : rows->second)
                rowClaims[row].Add(found.usable, {set, file});
            used[set] = true;
        }
    }

    // Only the sets that describe the join are kept, renumbered.
    std::vector<std::size_t> kept(found.usable.size());
    // With sets 1 and 2 of three in use, kept becomes {0, 0, 1}. The entry of an unused set means
    // nothing, and is never looked up because every claim marks its set as used.
    for (std::size_t set = 0; set < found.usable.size(); ++set) {
        if (!used[set])
            continue;
        kept[set] = proofs.sets.size();
        proofs.sets.push_back(std::move(found.usable[set]));
    }
    const auto renumbered = [&](std::optional<Par2Target> target) {
        if (target)
            target->set = kept[target->set];
        return target;
    };
    if (wholeClaim.Split())
        platform::LogFailure(platform::LogConcern::Checksums, "PAR 2.0 sets describe the whole differently", output);
    proofs.whole = renumbered(wholeClaim.Taken());
    bool anyPart = false;
    for (std::size_t row = 0; row < sources.size(); ++row) {
        if (rowClaims[row].Split())
            platform::LogFailure(platform::LogConcern::Checksums, "PAR 2.0 sets describe a source differently",
                                 sources[row]);
        anyPart = anyPart || rowClaims[row].Taken();
    }
    // Left empty where no row is described, so callers must check for that before they index it by
    // row.
    if (anyPart) {
        proofs.parts.reserve(sources.size());
        for (const Claim& claim : rowClaims)
            proofs.parts.push_back(renumbered(claim.Taken()));
    }
    return proofs;
}

}  // namespace rennox::core
