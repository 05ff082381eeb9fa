#include "core/checksums/ChecksumPlan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/checksums/ChecksumFile.h"
#include "core/messages/PathListMessage.h"
#include "core/parts/DecimalText.h"
#include "core/parts/PartNames.h"
#include "platform/checksums/ChecksumFiles.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/PathLookup.h"
#include "platform/files/PathParts.h"
#include "platform/files/SizeSum.h"
#include "platform/text/ErrorText.h"

namespace rennox::core {

namespace {

constexpr std::size_t kAlgorithms = std::size(platform::kHashAlgorithms);

// Finds a string by a view of one without making a string of the view,
// which every line of a large checksum file would otherwise cost.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

struct ByNumber {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareDecimal(a, b) < 0; }
};

// The split file every source is a part of, its parts sought in the first
// source's folder.
class SplitFile final {
public:
    static std::optional<SplitFile> Of(const std::vector<std::string>& sources)
    {
        std::optional<SplitFile> file;
        for (const std::string& source : sources) {
            // The name's pieces are views into it.
            const auto [folder, name] = platform::SplitPath(source);
            const std::optional<NumberedName> split = TakeApartSplitName(name);
            if (!split || (file && !file->Has(*split)))
                return std::nullopt;
            if (!file) {
                file.emplace();
                file->folder_ = folder;
                file->prefix_ = source.substr(0, source.size() - name.size());
                file->stem_ = split->stem;
                file->suffix_ = split->suffix;
            }
            file->listed_.emplace(split->digits);
        }
        return file;
    }

    const std::string& Folder() const { return folder_; }
    // Whether a name beside the first source is one of the parts.
    bool Has(std::string_view name) const
    {
        const std::optional<NumberedName> split = TakeApartSplitName(name);
        return split && Has(*split);
    }
    // A part the checksum files name, or that numbers show missing, by its
    // name beside the first source.
    void Named(std::string_view name)
    {
        const std::optional<NumberedName> split = TakeApartSplitName(name);
        if (split && Has(*split) && !listed_.contains(split->digits))
            unlisted_.try_emplace(std::string(split->digits), prefix_ + std::string(name));
    }
    // A part missing before parts that are there, as the folder's numbers
    // show.
    void FromNumbers(const std::string& firstSource)
    {
        if (const PartRun run = FindPartRun(firstSource); !run.missing.empty())
            Named(platform::SplitPath(run.missing).second);
    }
    std::vector<std::string> Unlisted() const
    {
        std::vector<std::string> paths;
        for (const auto& [digits, path] : unlisted_)
            paths.push_back(path);
        return paths;
    }

private:
    bool Has(const NumberedName& split) const { return split.stem == stem_ && split.suffix == suffix_; }

    std::string folder_;
    std::string prefix_;
    std::string stem_;
    std::string suffix_;
    std::set<std::string, ByNumber> listed_;
    std::map<std::string, std::string, ByNumber> unlisted_;
};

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

// A checksum file as it was read.
struct ChecksumFileRead {
    std::string path;
    // To be named as unused: it could not be read, or it speaks of the join
    // and could not be used. One that names nothing of the join stays
    // unsaid, however it reads.
    bool unused = false;
    int error = 0;  // why it could not be read, where a system call said
};

// One checksum file's say about one target by one algorithm.
struct Claim {
    std::size_t file;
    std::optional<std::int64_t> size;

    bool operator==(const Claim&) const = default;
};

// What the checksum files say of one target. A file's say is kept once,
// however many of its entries repeat it through other spellings of the
// target's path, so that what is kept grows with the files and not with
// their lines.
class TargetClaims final {
public:
    void Add(const ChecksumEntry& entry, std::size_t file, bool throughFolders)
    {
        ByAlgorithm& claims = byAlgorithm_[std::size_t(entry.algorithm)];
        if (claims.named.empty() && claims.spelt.empty())
            claims.digest = entry.digest;
        else if (claims.digest != entry.digest)
            claims.split = true;
        if (entry.size) {
            if (!size_)
                size_ = entry.size;
            else if (*size_ != *entry.size)
                sizesSplit_ = true;
        }
        // A file's entries come together, so its repeats follow each other.
        std::vector<Claim>& claimed = throughFolders ? claims.spelt : claims.named;
        const Claim claim{file, entry.size};
        if (claimed.empty() || claimed.back() != claim)
            claimed.push_back(claim);
    }

    // The claims agree unless two give one algorithm two digests, or two
    // sizes; then every file that takes a side goes unused.
    bool Agree(std::vector<bool>& contradicting) const
    {
        bool agree = !sizesSplit_;
        for (const ByAlgorithm& claims : byAlgorithm_) {
            agree = agree && !claims.split;
            for (const std::vector<Claim>* claimed : {&claims.named, &claims.spelt}) {
                for (const Claim& claim : *claimed) {
                    if (claims.split || (sizesSplit_ && claim.size))
                        contradicting[claim.file] = true;
                }
            }
        }
        return agree;
    }

    // The strongest claim of a file that contradicts nobody; of those of
    // one algorithm, the first by name beside its checksum file, else the
    // first through folders.
    std::optional<ChecksumTarget> Strongest(const std::vector<ChecksumFileRead>& files,
                                            const std::vector<bool>& contradicting) const
    {
        for (std::size_t algorithm = kAlgorithms; algorithm-- > 0;) {
            const ByAlgorithm& claims = byAlgorithm_[algorithm];
            for (const std::vector<Claim>* claimed : {&claims.named, &claims.spelt}) {
                for (const Claim& claim : *claimed) {
                    if (!contradicting[claim.file])
                        return ChecksumTarget{platform::HashAlgorithm(algorithm), claims.digest, claim.size,
                                              files[claim.file].path};
                }
            }
        }
        return std::nullopt;
    }

private:
    struct ByAlgorithm {
        std::vector<unsigned char> digest;  // the first claim's
        bool split = false;  // some claim gives another
        // Each in the order the files were read.
        std::vector<Claim> named;
        std::vector<Claim> spelt;
    };

    std::array<ByAlgorithm, kAlgorithms> byAlgorithm_;
    std::optional<std::int64_t> size_;  // the first claim's that gives one
    bool sizesSplit_ = false;
};

bool SpeltThroughFolders(std::string_view name) { return name.find('/') != std::string_view::npos; }

// The last component of a name spelt through folders, and so of its path.
std::string_view LastComponent(std::string_view name) { return name.substr(name.rfind('/') + 1); }

using platform::FileKey;

std::optional<FileKey> FileAt(const std::string& path)
{
    const auto identity = platform::IdentityOf(path);
    if (!identity)
        return std::nullopt;
    return FileKey{identity->device, identity->inode};
}

using TargetFiles = std::map<FileKey, std::vector<std::size_t>>;

// The targets by their files' device and inode.
TargetFiles TargetFilesOf(const std::vector<std::string>& paths)
{
    TargetFiles targetsOf;
    for (std::size_t target = 0; target < paths.size(); ++target) {
        if (const auto file = FileAt(paths[target]))
            targetsOf[*file].push_back(target);
    }
    return targetsOf;
}

// The names of the join's files: the sources', the output's and the whole's.
NameSet JoinNamesOf(const std::string& output, const std::vector<std::string>& sources,
                    const std::optional<std::string>& unsplitName)
{
    NameSet joinNames;
    for (const std::string& source : sources)
        joinNames.insert(platform::SplitPath(source).second);
    joinNames.insert(platform::SplitPath(output).second);
    if (unsplitName)
        joinNames.insert(*unsplitName);
    return joinNames;
}

// Keeps the entries that may name a file of the join: by its name, or
// through folders to a source's file. The claims are picked among them; a
// large shared checksum file names mostly other files, whose entries are
// not worth their memory.
class Relevance final {
public:
    // `sources` each once, as the targets they are; `lookup` finds where
    // the entries' paths lead.
    Relevance(const std::string& output, const std::vector<std::string>& sources, platform::PathLookup& lookup,
              const std::optional<SplitFile>& splitFile)
        : sources_(sources), lookup_(lookup), splitFile_(splitFile), unsplitName_(UnsplitNameOf(sources)),
          joinNames_(JoinNamesOf(output, sources, unsplitName_))
    {}
    Relevance(const Relevance&) = delete;
    Relevance& operator=(const Relevance&) = delete;

    // The parts' own name with the number taken off, where they have one.
    const std::optional<std::string>& Unsplit() const { return unsplitName_; }
    const NameSet& JoinNames() const { return joinNames_; }
    // The sources' targets by their files, looked up once, when first
    // wanted.
    const TargetFiles& Targets()
    {
        if (!targetFiles_)
            targetFiles_ = TargetFilesOf(sources_);
        return *targetFiles_;
    }

    // For the entries of a checksum file in `folder`, which must outlive it.
    KeepsName In(const std::string& folder)
    {
        return [this, &folder](std::string_view name) {
            if (!SpeltThroughFolders(name))
                return joinNames_.contains(name)
                       || (splitFile_ && folder == splitFile_->Folder() && splitFile_->Has(name));
            if (joinNames_.contains(LastComponent(name)))
                return true;
            const auto file = lookup_.FileAt(folder, name);
            return file && Targets().contains(*file);
        };
    }

private:
    const std::vector<std::string>& sources_;
    platform::PathLookup& lookup_;
    const std::optional<SplitFile>& splitFile_;
    const std::optional<std::string> unsplitName_;
    const NameSet joinNames_;
    std::optional<TargetFiles> targetFiles_;
};

// Rows that name one path are one target, claimed once for all of them.
struct Targets {
    std::vector<std::string> paths;  // each once, in the order of their first rows
    std::vector<std::size_t> ofRow;
};

Targets TargetsOf(const std::vector<std::string>& sources)
{
    Targets targets;
    std::unordered_map<std::string_view, std::size_t> byPath;
    targets.ofRow.reserve(sources.size());
    for (const std::string& source : sources) {
        const auto [known, fresh] = byPath.try_emplace(source, targets.paths.size());
        if (fresh)
            targets.paths.push_back(source);
        targets.ofRow.push_back(known->second);
    }
    return targets;
}

// What the checksum files read so far say of the files of a join. Each
// file's entries are taken as it is read and then dropped; what is kept of
// them is bounded by the join's files and the checksum files, not by
// their lines.
class JoinClaims final {
public:
    JoinClaims(const std::string& output, const std::vector<std::string>& sources)
        : output_(output), sources_(sources), targets_(TargetsOf(sources)), splitFile_(SplitFile::Of(sources)),
          relevance_(output, targets_.paths, lookup_, splitFile_), outputName_(platform::SplitPath(output).second),
          claims_(targets_.paths.size())
    {
        places_.reserve(targets_.paths.size());
        for (const std::string& path : targets_.paths)
            places_.push_back(platform::SplitPath(path));
        for (std::size_t target = 0; target < places_.size(); ++target)
            targetsAt_[places_[target].first][places_[target].second] = target;
    }
    JoinClaims(const JoinClaims&) = delete;
    JoinClaims& operator=(const JoinClaims&) = delete;

    // A checksum file of `folder` (as SplitPath gives it) at `path`: its
    // bytes, or none where it could not be read, and then the system error
    // where a system call failed.
    void Read(const std::string& folder, std::string path, std::string_view fileName,
              const std::optional<std::string>& bytes, int error)
    {
        const ChecksumFileContents contents =
            bytes ? ParseChecksumFile(fileName, *bytes, relevance_.In(folder)) : ChecksumFileContents{};
        const std::size_t file = files_.size();
        files_.push_back({std::move(path), !bytes || (!contents.usable && contents.concernsKept), error});
        const auto targetsThere = targetsAt_.find(folder);
        // The entries give each name once for each algorithm: only a file
        // of several algorithms can list a name twice.
        const bool severalAlgorithms =
            std::any_of(contents.entries.begin(), contents.entries.end(), [&](const ChecksumEntry& entry) {
                return entry.algorithm != contents.entries.front().algorithm;
            });
        std::optional<std::unordered_set<std::string_view>> listed;
        if (severalAlgorithms)
            listed.emplace();
        for (const ChecksumEntry& entry : contents.entries) {
            if (SpeltThroughFolders(entry.name)) {
                ClaimSpelt(entry, file, folder, listed);
                continue;
            }
            if (entry.name == outputName_ || entry.name == relevance_.Unsplit())
                ClaimWhole(entry, file, false);
            if (splitFile_ && folder == splitFile_->Folder())
                splitFile_->Named(entry.name);
            if (targetsThere == targetsAt_.end())
                continue;
            const auto named = targetsThere->second.find(entry.name);
            if (named != targetsThere->second.end())
                claims_[named->second].Add(entry, file, false);
        }
    }

    // A part of the split file that a PAR 2.0 set beside the first source
    // describes by `name`.
    void Par2Named(std::string_view name)
    {
        if (splitFile_)
            splitFile_->Named(name);
    }

    ChecksumPlan Plan() &&
    {
        ChecksumPlan plan;
        plan.parts.resize(sources_.size());
        std::vector<bool> contradicting(files_.size());
        const bool wholeAgrees = whole_.Agree(contradicting);
        std::vector<bool> agrees(claims_.size());
        for (std::size_t target = 0; target < claims_.size(); ++target)
            agrees[target] = claims_[target].Agree(contradicting);

        if (wholeAgrees)
            plan.whole = whole_.Strongest(files_, contradicting);
        for (std::size_t row = 0; row < sources_.size(); ++row) {
            const std::size_t target = targets_.ofRow[row];
            if (agrees[target])
                plan.parts[row] = claims_[target].Strongest(files_, contradicting);
        }
        for (std::size_t file = 0; file < files_.size(); ++file) {
            if (files_[file].unused || contradicting[file])
                plan.ignored.push_back(files_[file].error == 0
                                           ? files_[file].path
                                           : files_[file].path + ": " + platform::ErrorText(files_[file].error));
        }
        plan.elsewhere = std::move(elsewhere_);
        plan.elsewhereUnlisted = elsewhereUnlisted_;
        if (splitFile_) {
            splitFile_->FromNumbers(sources_.front());
            plan.missingParts = splitFile_->Unlisted();
        }
        return plan;
    }

private:
    void ClaimWhole(const ChecksumEntry& entry, std::size_t file, bool throughFolders)
    {
        // The sources are looked at only for an entry that gives the whole's
        // size.
        if (entry.size && !total_)
            total_ = TotalSize(sources_);
        if (!entry.size || *entry.size == *total_)
            whole_.Add(entry, file, throughFolders);
    }

    // Entries spelt through folders ("../cs/s.001", an absolute path) name
    // the file their path leads to, whatever the spelling: a source's file,
    // found by device and inode, or the whole, named in the sources' or the
    // output's folder. One that leads elsewhere by the name of a file of the
    // join is listed; one naming any other file is as unrelated as it would
    // be beside it, as many are in a folder's shared SHA256SUMS.
    // `listed` holds the file's names listed so far, where it may name one
    // twice.
    void ClaimSpelt(const ChecksumEntry& entry, std::size_t file, const std::string& folder,
                    std::optional<std::unordered_set<std::string_view>>& listed)
    {
        const std::string_view name = LastComponent(entry.name);
        bool named = false;
        if ((name == outputName_ || name == relevance_.Unsplit())
            && InAFolderOfTheJoin(folder, std::string_view(entry.name).substr(0, entry.name.size() - name.size()))) {
            ClaimWhole(entry, file, true);
            named = true;
        }
        if (const auto found = lookup_.FileAt(folder, entry.name)) {
            const TargetFiles& targetsOf = relevance_.Targets();
            if (const auto targets = targetsOf.find(*found); targets != targetsOf.end()) {
                for (const std::size_t target : targets->second)
                    claims_[target].Add(entry, file, true);
                named = true;
            }
        }
        if (named || !relevance_.JoinNames().contains(name) || (listed && !listed->insert(entry.name).second))
            return;
        // A message shows no more; a checksum file may hold millions.
        if (elsewhere_.size() < kPathsShown)
            elsewhere_.push_back(files_[file].path + ": " + entry.name);
        else
            ++elsewhereUnlisted_;
    }

    // Whether `name`, spelt through folders from the checksum files'
    // `folder`, leads to the output's folder or the first source's.
    bool InAFolderOfTheJoin(const std::string& folder, std::string_view name)
    {
        if (!joinFolders_)
            joinFolders_ = {FileAt(platform::SplitPath(output_).first),
                            FileAt(platform::SplitPath(sources_.front()).first)};
        const auto there = lookup_.FileAt(folder, name);
        return there && (there == joinFolders_->first || there == joinFolders_->second);
    }

    const std::string& output_;
    const std::vector<std::string>& sources_;
    const Targets targets_;
    platform::PathLookup lookup_;
    std::optional<SplitFile> splitFile_;
    Relevance relevance_;
    const std::string outputName_;
    // The targets by folder and name, so that each entry finds its target at
    // once, however long the list.
    std::vector<std::pair<std::string, std::string>> places_;
    std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::size_t>> targetsAt_;
    // The output's folder and the first source's, looked up when first
    // wanted.
    std::optional<std::pair<std::optional<FileKey>, std::optional<FileKey>>> joinFolders_;
    // The sum of the sources' sizes, looked up when first wanted.
    std::optional<std::optional<std::int64_t>> total_;

    std::vector<ChecksumFileRead> files_;
    TargetClaims whole_;
    std::vector<TargetClaims> claims_;  // one per target
    std::vector<std::string> elsewhere_;
    std::size_t elsewhereUnlisted_ = 0;
};

// The bytes read from one folder's checksum files in all: beyond, a folder
// full of them would cost every join from it their time.
constexpr std::size_t kChecksumFilesTogether = std::size_t(64) << 20;

void ReadFolder(const std::string& someFileThere, JoinClaims& claims)
{
    const auto [folder, name] = platform::SplitPath(someFileThere);
    const std::string prefix = someFileThere.substr(0, someFileThere.size() - name.size());
    platform::ReadChecksumFilesIn(folder, IsChecksumFileName, kLargestChecksumFile, kChecksumFilesTogether,
                                  [&](const std::string& fileName, const std::optional<std::string>& bytes, int error) {
                                      claims.Read(folder, prefix + fileName, fileName, bytes, error);
                                  });
}

}  // namespace

ChecksumPlan PlanChecksums(const std::string& output, const std::vector<std::string>& sources)
{
    if (sources.empty())
        return {};
    JoinClaims claims(output, sources);
    ReadFolder(sources.front(), claims);
    const std::string sourceFolder = platform::SplitPath(sources.front()).first;
    const std::string outputFolder = platform::SplitPath(output).first;
    if (outputFolder != sourceFolder && !platform::NameSameFile(outputFolder, sourceFolder))
        ReadFolder(output, claims);
    Par2Proofs par2 = FindPar2Proofs(output, sources);
    for (const platform::Par2Set& set : par2.sets) {
        for (const platform::Par2DescribedFile& file : set.files) {
            if (platform::Par2PlainName(file.name))
                claims.Par2Named(file.name);
        }
    }
    ChecksumPlan plan = std::move(claims).Plan();
    plan.par2 = std::move(par2);
    return plan;
}

}  // namespace rennox::core

namespace rennox::core {

std::vector<std::string> UnlistedParts(const std::vector<std::string>& sources)
{
    std::optional<SplitFile> splitFile = SplitFile::Of(sources);
    if (!splitFile)
        return {};
    const KeepsName parts = [&](std::string_view name) { return splitFile->Has(name); };
    platform::ReadChecksumFilesIn(splitFile->Folder(), IsChecksumFileName, kLargestChecksumFile, kChecksumFilesTogether,
                                  [&](const std::string& fileName, const std::optional<std::string>& bytes, int) {
                                      if (!bytes)
                                          return;
                                      for (const ChecksumEntry& entry :
                                           ParseChecksumFile(fileName, *bytes, parts).entries)
                                          splitFile->Named(entry.name);
                                  });
    splitFile->FromNumbers(sources.front());
    return splitFile->Unlisted();
}

}  // namespace rennox::core
