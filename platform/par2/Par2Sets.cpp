/*
 * Sorts loose packets into sets and checks that each set holds together. GroupPar2Sets gathers
 * pointers to the packets under their set ids, then Assemble turns each group into a usable set or
 * the first fault it meets. The pointers reach into the caller's packets, which must stay in place
 * until the grouping returns. The name functions at the end serve whoever then looks for the
 * described files on disk.
 */
#include "platform/par2/Par2Sets.h"

#include <algorithm>
#include <map>
#include <variant>

namespace rennox::platform {
namespace {

std::string WithoutPadding(std::string name)
{
    // Only zeros at the end go; one inside the name stays, and Par2PlainName then refuses the
    // name.
    while (!name.empty() && name.back() == '\0')
        name.pop_back();
    return name;
}

// The id the format gives a file: the MD5 of its description's last three
// fields, the name without the zeros that pad it to a multiple of 4.
Par2Hash FileIdOf(const Par2FileDescriptionPacket& description)
{
    std::string fields(description.md5Of16k.begin(), description.md5Of16k.end());
    // The length is hashed as eight bytes, lowest first, whatever the machine's byte order: 300
    // gives 2c 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        fields.push_back(char(description.length >> (8 * i) & 0xff));
    fields += WithoutPadding(description.name);
    return Par2Md5(fields.data(), fields.size());
}

// Everything found of one set id.
struct Found {
    std::vector<const Par2MainPacket*> mains;
    std::map<Par2Hash, std::vector<const Par2FileDescriptionPacket*>> descriptions;
    std::map<Par2Hash, std::vector<const Par2SliceChecksumPacket*>> sliceChecksums;
    // Keyed by exponent, so that the set's recovery slices come out distinct and in ascending
    // order.
    std::map<std::uint32_t, const Par2RecoverySliceNote*> recoverySlices;
    std::string creator;
    std::vector<std::string> mainFiles;
};

template <typename Packet>
bool AllSame(const std::vector<const Packet*>& packets)
{
    // For an empty list the test never runs, so front() is not called on it.
    return std::all_of(packets.begin(), packets.end(), [&](const Packet* p) { return *p == *packets.front(); });
}

// The set, or what keeps it from being used.
std::variant<Par2Set, Par2SetFault> Assemble(const Par2Hash& id, const Found& found)
{
    if (found.mains.empty())
        return Par2SetFault::NoMainPacket;
    if (!AllSame(found.mains))
        return Par2SetFault::ConflictingMainPackets;
    const Par2MainPacket& main = *found.mains.front();
    Par2Set set{id, main.sliceSize, {}, {}, {}, found.creator, found.mainFiles};
    std::sort(set.mainFiles.begin(), set.mainFiles.end());
    for (const std::vector<Par2Hash>* ids : {&main.recoveryFiles, &main.otherFiles}) {
        // Told by the address of the list being walked, not its content: two lists with equal ids
        // are still told apart.
        const bool recoverable = ids == &main.recoveryFiles;
        for (const Par2Hash& fileId : *ids) {
            const auto described = found.descriptions.find(fileId);
            if (described == found.descriptions.end())
                return Par2SetFault::MissingDescription;
            if (!AllSame(described->second))
                return Par2SetFault::ConflictingDescriptions;
            const Par2FileDescriptionPacket& description = *described->second.front();
            // Checked after AllSame, so that this one description speaks for every repeat of it.
            if (FileIdOf(description) != fileId)
                return Par2SetFault::WrongFileId;
            Par2DescribedFile file{
                fileId, description.md5, description.length, WithoutPadding(description.name), recoverable, {}};
            if (recoverable) {
                const auto checksums = found.sliceChecksums.find(fileId);
                // Rounds up, as the last slice may be partly filled: 10 bytes in slices of 4 make
                // 2 + 1 = 3. Dividing first cannot overflow, as adding to the length before
                // dividing could.
                const std::uint64_t slices =
                    description.length / main.sliceSize + (description.length % main.sliceSize != 0 ? 1 : 0);
                // An empty file has no slices, and needs no checksums of them.
                if (checksums == found.sliceChecksums.end()) {
                    if (slices != 0)
                        return Par2SetFault::BadSliceChecksums;
                } else if (!AllSame(checksums->second) || checksums->second.front()->slices.size() != slices) {
                    return Par2SetFault::BadSliceChecksums;
                } else {
                    file.slices = checksums->second.front()->slices;
                }
            }
            set.files.push_back(std::move(file));
        }
    }
    // Both lists grow together, so that an index means the same recovery slice in each.
    for (const auto& [exponent, note] : found.recoverySlices) {
        set.recoveryExponents.push_back(exponent);
        set.recoverySlices.push_back(*note);
    }
    return set;
}

}  // namespace

Par2Sets GroupPar2Sets(const Par2Packets& packets)
{
    std::map<Par2Hash, Found> bySet;
    // Indexing makes the group at its first packet of whatever kind, so a set known only by its
    // other packets still reaches Assemble and is reported as having no main packet.
    for (const Par2MainPacket& main : packets.mains)
        bySet[main.setId].mains.push_back(&main);
    for (const Par2FileDescriptionPacket& description : packets.descriptions)
        bySet[description.setId].descriptions[description.fileId].push_back(&description);
    for (const Par2SliceChecksumPacket& checksums : packets.sliceChecksums)
        bySet[checksums.setId].sliceChecksums[checksums.fileId].push_back(&checksums);
    // emplace leaves an entry already there alone: of several notes with one exponent the first
    // stands.
    for (const Par2RecoverySliceNote& note : packets.recoverySlices)
        bySet[note.setId].recoverySlices.emplace(note.exponent, &note);
    for (const Par2MainFile& file : packets.mainFiles)
        bySet[file.setId].mainFiles.push_back(file.file);
    // Assigned, not emplaced: of several creator packets the last one's text stands.
    for (const Par2CreatorPacket& creator : packets.creators)
        bySet[creator.setId].creator = WithoutPadding(creator.text);

    Par2Sets sets;
    for (const auto& [id, found] : bySet) {
        std::variant<Par2Set, Par2SetFault> assembled = Assemble(id, found);
        if (Par2Set* set = std::get_if<Par2Set>(&assembled))
            sets.usable.push_back(std::move(*set));
        else
            sets.unusable.push_back({id, std::get<Par2SetFault>(assembled), found.creator});
    }
    return sets;
}

bool Par2PlainName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Compared unsigned: where char is signed, bytes from 0x80 up would be negative, fall
        // below 0x20 and rule out every name with UTF-8 letters beyond ASCII.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '/' || c == '\\';
    });
}

bool Par2NameMatches(const Par2DescribedFile& file, std::string_view name)
{
    // The plain test comes first, so a described "../a" matches nothing, not even the same string.
    return Par2PlainName(file.name) && file.name == name;
}

}  // namespace rennox::platform
