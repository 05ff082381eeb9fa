// A join of parts that checksum files cover, through the real main window
// (offscreen, "結合元ファイルを順次削除する" unticked), against the shell doing
// the same job and the same check. Six cases, each with its own checksum or
// PAR 2.0 files in the parts' folder and no other:
//
//   SHA256SUMS naming the whole:  cat parts > movie.mkv && sha256sum -c SHA256SUMS
//   movie.mkv.sfv naming the parts: rhash --check movie.mkv.sfv && cat parts > movie.mkv
//   both:                          rhash --check movie.mkv.sfv && cat parts > movie.mkv
//                                  && sha256sum -c SHA256SUMS
//   PAR2 of the parts:             par2 verify -q -q movie.mkv.par2 && cat parts > movie.mkv
//   PAR2 of the whole:             cat parts > movie.mkv && par2 verify -q -q movie.mkv.par2
//   no checksum file:              cat parts > movie.mkv
//
// Beside the shell, in the same run and rounds, what the machine can do at
// best: the parts copied into one file by the copy the join uses, and the
// same bytes hashed by OpenSSL's SHA-256 alone and by its MD5 alone (the
// digest PAR 2.0 files give). A checked join overlaps copying and hashing,
// so it is held against the slower of the copy and its own digest; the join
// checking the whole and its parts against the one checking the whole
// alone, which the second core is there for.
//
// Ours and the shell write the same output, movie.mkv in the parts' folder,
// in turn, and the shell runs in that folder: one SHA256SUMS names either's
// output, and both read and write the same folder of the same filesystem.
// Same parts, same run, alternating which goes first; every run starts with
// the parts in the page cache and nothing dirty. The checksum files are made
// once, untimed, by sha256sum and rhash --sfv, the PAR 2.0 files by
// `par2 create -r5 -n1` with slices of a 64th of a part (see
// Par2SliceBytes), those of the whole from a movie.mkv made for them and
// removed before anything is timed. Prints, for each folder and case, the
// median of the rounds for both, their ratio and the ratio aimed at, and
// for checked cases the ratios to the machine's best. Every output is
// checked byte for byte. Where a checksum or PAR 2.0 file applies, ours must
// have shown that the output (or, for those of the parts, its parts)
// matched it: a join that says it does not ends the benchmark, and one that
// shows no message at all makes its figures those of an unchecked join, said
// on a line of its own and by the exit status.
//
//   build/bench/checksum_join_bench [--rounds N] [--count N] [--mib N] [folder...]
//
// Default: 3 rounds of 8 × 256 MiB parts movie.mkv.001… in /dev/shm (tmpfs)
// and in /var/tmp (the disk). Needs room for the parts, one output and the
// PAR 2.0 files (about a sixth of the parts: two sets of 5% recovery data
// and a copy of one) in each folder, rhash and par2.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "bench/BenchUsage.h"
#include "bench/JoinBenchFiles.h"
#include "bench/WindowBenchApp.h"
#include "core/messages/Texts.h"
#include "platform/copy/FileCopy.h"
#include "platform/files/FileDescriptor.h"

extern char** environ;

namespace {

using namespace rennox::bench;
using Clock = std::chrono::steady_clock;

const QString kWholeMatched = QString::fromUtf8(rennox::core::kWholeMatches);
const QString kPartsMatched = QString::fromUtf8(rennox::core::kPartsMatch);
const QString kPar2WholeMatched = QString::fromUtf8(rennox::core::kPar2WholeMatches);
const QString kPar2PartsMatched = QString::fromUtf8(rennox::core::kPar2PartsMatch);
const QStringList kDiffers{QString::fromUtf8(rennox::core::kWholeDiffers),
                           QString::fromUtf8(rennox::core::kPar2WholeDiffers),
                           QString::fromUtf8(rennox::core::kPar2PartDiffers)};
constexpr const char* kWhole = "movie.mkv";
// Folders beside the parts' one, each holding one set of PAR 2.0 files.
constexpr const char* kPar2OfTheParts = "par2-of-the-parts";
constexpr const char* kPar2OfTheWhole = "par2-of-the-whole";

// What the machine can do at best with the parts: medians of the copy
// alone and of each hashing alone, taken in turns.
struct Machine {
    double copy = 0;
    double sha256 = 0;
    double md5 = 0;
};

// The hashing alone that a checked join does beside its copy.
struct DigestAlone {
    const char* name;
    double Machine::*seconds;
};

const DigestAlone kSha256Alone{"SHA-256", &Machine::sha256};
const DigestAlone kMd5Alone{"MD5", &Machine::md5};

struct Case {
    const char* name;
    // Run by sh in the parts' folder with the parts' names as arguments.
    const char* shell;
    std::vector<const char*> checksumFiles;
    // The folder of PAR 2.0 files, all of which the case puts among the
    // parts; their names depend on the recovery slices par2 made.
    const char* par2Set;
    const QString* matched;  // the first line of ours when it matched
    const DigestAlone* alone;  // the hashing its checked join is held against
    double target;
};

const Case kCases[] = {
    {"SHA256SUMS of the whole",
     R"(cat "$@" > movie.mkv && sha256sum -c SHA256SUMS)",
     {"SHA256SUMS"},
     nullptr,
     &kWholeMatched,
     &kSha256Alone,
     0.75},
    {"SFV of the parts",
     R"(rhash --check movie.mkv.sfv && cat "$@" > movie.mkv)",
     {"movie.mkv.sfv"},
     nullptr,
     &kPartsMatched,
     &kSha256Alone,
     0.75},
    {"whole and parts",
     R"(rhash --check movie.mkv.sfv && cat "$@" > movie.mkv && sha256sum -c SHA256SUMS)",
     {"SHA256SUMS", "movie.mkv.sfv"},
     nullptr,
     &kWholeMatched,
     &kSha256Alone,
     0.75},
    {"PAR2 of the parts",
     R"(par2 verify -q -q movie.mkv.par2 && cat "$@" > movie.mkv)",
     {},
     kPar2OfTheParts,
     &kPar2PartsMatched,
     &kMd5Alone,
     0.75},
    {"PAR2 of the whole",
     R"(cat "$@" > movie.mkv && par2 verify -q -q movie.mkv.par2)",
     {},
     kPar2OfTheWhole,
     &kPar2WholeMatched,
     &kMd5Alone,
     0.75},
    {"no checksum file", R"(cat "$@" > movie.mkv)", {}, nullptr, nullptr, nullptr, 1.00},
};
// The checked join's aim against the slower of the copy and the hashing,
// and the whole and its parts checked against the whole alone.
constexpr double kNearTheMachine = 1.15;
const Case& kWholeAlone = kCases[0];
const Case& kWholeAndParts = kCases[2];

// The folder of the parts and outputs, gone however the benchmark ends: a
// few GiB left in tmpfs would hold as much memory.
std::string scratch;

void RemoveScratch()
{
    if (!scratch.empty())
        std::filesystem::remove_all(scratch);
    scratch.clear();
}

// sh -c script in the folder, the names its arguments and its output into
// `out`; the exit status, or -1 when it could not run.
int RunShell(const char* script, const std::string& folder, const std::vector<std::string>& names,
             const std::string& out)
{
    std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script),
                            const_cast<char*>("sh")};
    for (const std::string& name : names)
        argv.push_back(const_cast<char*>(name.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    int status = 0;
    const bool ran = posix_spawnp(&child, "sh", &actions, nullptr, argv.data(), environ) == 0
                     && ::waitpid(child, &status, 0) == child;
    posix_spawn_file_actions_destroy(&actions);
    return ran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double ShellJoin(const Case& c, const std::string& folder, const std::vector<std::string>& names)
{
    const auto start = Clock::now();
    const int status = RunShell(c.shell, folder, names, "/dev/null");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "%s: the shell's join failed (%d)\n", c.name, status);
        std::exit(1);
    }
    return seconds;
}

// The message boxes a join of ours shows, each answered as soon as it is
// up. By the first one the join's work is done and only the user's reading
// is left, so that is where its time ends.
class Boxes final : public QObject {
    Q_DISABLE_COPY_MOVE(Boxes)

public:
    Boxes() { QCoreApplication::instance()->installEventFilter(this); }

    void Forget()
    {
        texts.clear();
        firstShown.reset();
    }

    QStringList texts;
    std::optional<Clock::time_point> firstShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = event->type() == QEvent::Show ? qobject_cast<QMessageBox*>(watched) : nullptr;
        if (box) {
            if (!firstShown)
                firstShown = Clock::now();
            texts.append(box->text());
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* button = box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
                    button->click();
            });
        }
        return false;
    }
};

// True when ours said the output matched; false when it said nothing where
// it should have. Anything else ends the benchmark: a figure for a join that
// failed its check, or asked or told the user something else, would mislead.
bool SaidWhatItShould(const Case& c, const QStringList& texts)
{
    const QString first = texts.value(0).section(QLatin1Char('\n'), 0, 0);
    const bool checked = c.matched != nullptr;
    if (!checked && texts.isEmpty())
        return true;
    if (checked && texts.size() == 1 && first == *c.matched)
        return true;
    if (checked && texts.isEmpty())
        return false;
    std::fprintf(stderr, "%s: %s\n", c.name,
                 kDiffers.contains(first) ? "ours says the output does not match the checksums"
                                          : "ours showed a message it should not have");
    for (const QString& text : texts)
        std::fprintf(stderr, "---\n%s\n", text.toUtf8().constData());
    std::exit(1);
}

struct Ours {
    double seconds;
    bool checked;
};

// The join as the user starts it: the parts in the list, the output named in
// the edit, "実行" clicked.
Ours WindowJoin(rennox::ui::TForm1& form, Boxes& boxes, const Case& c, const std::vector<std::string>& sources,
                const std::string& output)
{
    AddAll(form, sources);
    form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QString::fromStdString(output));
    QCoreApplication::processEvents();
    boxes.Forget();
    const auto start = Clock::now();
    ClickJoinAndWait(form);
    const auto end = boxes.firstShown.value_or(Clock::now());
    // What it said tells more about a join that went wrong than the rows it left.
    const bool checked = SaidWhatItShould(c, boxes.texts);
    RequireNoRowsLeft(form);
    return {std::chrono::duration<double>(end - start).count(), checked};
}

// The parts of one folder: where they are, their paths in order and their
// names there.
struct Parts {
    std::string folder;
    std::vector<std::string> paths;
    std::vector<std::string> names;
};

Parts MakeParts(const std::string& folder, int count, std::size_t bytes)
{
    std::filesystem::create_directory(folder);
    Parts parts{folder, MakeSources(folder, count, bytes, "movie.mkv.%03d"), {}};
    for (const std::string& path : parts.paths)
        parts.names.push_back(std::filesystem::path(path).filename());
    return parts;
}

// Made in `where`, beside the parts' folder, so that only the case that
// names one puts it among the parts. MD5SUM is no case's: it holds the MD5
// the hashing alone must come to.
void MakeChecksumFiles(const std::string& where, const Parts& parts)
{
    const int sums = RunShell(R"(sum=$(cat "$@" | sha256sum) && printf '%s  movie.mkv\n' "${sum%% *}")", parts.folder,
                              parts.names, where + "/SHA256SUMS");
    const int sfv = RunShell(R"(rhash --sfv "$@")", parts.folder, parts.names, where + "/movie.mkv.sfv");
    const int md5 = RunShell(R"(cat "$@" | md5sum)", parts.folder, parts.names, where + "/MD5SUM");
    if (sums != 0 || sfv != 0 || md5 != 0) {
        std::fprintf(stderr, "making the checksum files failed (sha256sum %d, rhash %d, md5sum %d)\n", sums, sfv, md5);
        std::exit(1);
    }
}

// A 64th of a part: 4 MiB for 256 MiB parts, 512 slices for eight of them
// and 26 recovery slices at 5%. Each recovery slice is computed from every
// slice, so smaller slices make par2 create as many times slower (here an
// eighth of the bytes in as many slices took 3.2 s); larger ones slow par2
// verify, the shell's side (of 256 MiB, 16 MiB slices took 2.6 times as long
// as 4 MiB ones). A multiple of 4, as par2 wants, for any whole number of
// MiB.
std::size_t Par2SliceBytes(std::size_t partBytes) { return partBytes / 64; }

// `par2 create` run by sh in the parts' folder, whose PAR 2.0 files are then
// moved into `where`/`set`, so that only the case of that set finds them.
void MakePar2Set(const std::string& where, const char* set, const Parts& parts, const std::string& script)
{
    if (RunShell(script.c_str(), parts.folder, parts.names, "/dev/null") != 0) {
        std::fprintf(stderr, "making the PAR 2.0 files in %s failed\n", set);
        std::exit(1);
    }
    const std::filesystem::path to = std::filesystem::path(where) / set;
    std::filesystem::create_directory(to);
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(parts.folder)) {
        if (entry.path().extension() == ".par2")
            made.push_back(entry.path());
    }
    for (const std::filesystem::path& file : made)
        std::filesystem::rename(file, to / file.filename());
}

// Of the parts as they are, and of the whole from a movie.mkv made for it
// and removed again before anything is timed: a join must not find its
// output already there.
void MakePar2Sets(const std::string& where, const Parts& parts, std::size_t bytes)
{
    const std::string create =
        "par2 create -q -q -r5 -n1 -s" + std::to_string(Par2SliceBytes(bytes)) + " movie.mkv.par2";
    MakePar2Set(where, kPar2OfTheParts, parts, create + R"( "$@")");
    MakePar2Set(where, kPar2OfTheWhole, parts,
                R"(cat "$@" > movie.mkv && )" + create + " movie.mkv; made=$?; rm -f movie.mkv; exit $made");
    if (std::filesystem::exists(parts.folder + "/" + kWhole)) {
        std::fprintf(stderr, "the movie.mkv made for the PAR 2.0 files was not removed\n");
        std::exit(1);
    }
}

// The parts copied into one file in their folder by the copy a join uses.
double CopyAlone(const Parts& parts, const std::string& output)
{
    const auto start = Clock::now();
    const rennox::platform::FileDescriptor to(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    std::int64_t at = 0;
    for (const std::string& path : parts.paths) {
        const rennox::platform::FileDescriptor from(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        const auto copied = ::fstat(from.Get(), &status) == 0
                                ? rennox::platform::CopyPrefix(from.Get(), to.Get(), at, status.st_size)
                                : rennox::platform::CopyResult{0, errno};
        if (!to.IsOpen() || copied.error != 0) {
            std::fprintf(stderr, "copying %s failed\n", path.c_str());
            std::exit(1);
        }
        at += copied.bytes;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The parts' bytes read and hashed by one of OpenSSL's digests, nothing
// else, on one core.
double HashAlone(const Parts& parts, const EVP_MD* digestType, const std::string& expected, const char* expectedFile)
{
    const auto start = Clock::now();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, digestType, nullptr);
    std::vector<char> piece(std::size_t{1} << 20);
    for (const std::string& path : parts.paths) {
        const rennox::platform::FileDescriptor from(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        for (ssize_t got; (got = ::read(from.Get(), piece.data(), piece.size())) > 0;)
            EVP_DigestUpdate(context, piece.data(), std::size_t(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    if (hex != expected) {
        std::fprintf(stderr, "OpenSSL's %s of the parts is not the one %s holds\n", EVP_MD_get0_name(digestType),
                     expectedFile);
        std::exit(1);
    }
    return seconds;
}

Machine MeasureMachine(const std::string& where, const Parts& parts, int rounds)
{
    const std::string output = parts.folder + "/" + kWhole;
    std::string sha256;
    std::ifstream(where + "/SHA256SUMS") >> sha256;
    std::string md5;
    std::ifstream(where + "/MD5SUM") >> md5;
    std::vector<double> copies;
    std::vector<double> sha256s;
    std::vector<double> md5s;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove(output);
        ::sync();
        copies.push_back(CopyAlone(parts, output));
        sha256s.push_back(HashAlone(parts, EVP_sha256(), sha256, "SHA256SUMS"));
        md5s.push_back(HashAlone(parts, EVP_md5(), md5, "MD5SUM"));
    }
    std::filesystem::remove(output);
    return {Median(copies), Median(sha256s), Median(md5s)};
}

// The case's checksum and PAR 2.0 files copied among the parts; their paths
// there, for removing them after.
std::vector<std::string> PutChecksumFiles(const Case& c, const std::string& where, const Parts& parts)
{
    std::vector<std::filesystem::path> files;
    for (const char* file : c.checksumFiles)
        files.push_back(std::filesystem::path(where) / file);
    if (c.par2Set) {
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(where) / c.par2Set))
            files.push_back(entry.path());
    }
    std::vector<std::string> put;
    for (const std::filesystem::path& file : files) {
        put.push_back(parts.folder + "/" + file.filename().string());
        std::filesystem::copy_file(file, put.back());
    }
    return put;
}

// The median of ours, or 0 where ours showed no message where it should
// have.
double MeasureCase(rennox::ui::TForm1& form, Boxes& boxes, const Case& c, const std::string& base,
                   const std::string& where, const Parts& parts, int rounds, std::size_t bytes, const Machine& machine)
{
    const std::string output = parts.folder + "/" + kWhole;
    const std::vector<std::string> checksumFiles = PutChecksumFiles(c, where, parts);
    const int count = int(parts.paths.size());
    std::vector<double> shellTimes;
    std::vector<double> ourTimes;
    bool checked = true;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            std::filesystem::remove(output);
            ::sync();
            const bool shell = (round + k) % 2 == 0;
            if (shell) {
                shellTimes.push_back(ShellJoin(c, parts.folder, parts.names));
            } else {
                const Ours ours = WindowJoin(form, boxes, c, parts.paths, output);
                ourTimes.push_back(ours.seconds);
                checked = ours.checked && checked;
            }
            if (!HoldsTheSources(output, count, bytes)) {
                std::fprintf(stderr, "%s: %s output in %s is wrong\n", c.name, shell ? "the shell's" : "our",
                             parts.folder.c_str());
                std::exit(1);
            }
        }
    }
    std::filesystem::remove(output);
    for (const std::string& file : checksumFiles)
        std::filesystem::remove(file);
    const double shell = Median(shellTimes);
    const double ours = Median(ourTimes);
    const double ratio = ours / shell;
    std::printf("%-10s %-24s ours %7.3f s, shell %7.3f s, ours/shell %.2f (target <= %.2f%s)", base.c_str(), c.name,
                ours, shell, ratio, c.target, ratio <= c.target ? "" : ", missed");
    if (c.alone) {
        const double best = std::max(machine.copy, machine.*c.alone->seconds);
        const double near = ours / best;
        std::printf(", checked join / max(copy, %s) %.2f (target <= %.2f%s)", c.alone->name, near, kNearTheMachine,
                    near <= kNearTheMachine ? "" : ", missed");
    }
    std::printf("\n");
    if (!checked)
        std::printf("%-10s %-24s NOT CHECKED: ours showed no message, so its time is of a join that checked "
                    "nothing\n",
                    base.c_str(), c.name);
    std::fflush(stdout);
    return checked ? ours : 0;
}

// False when ours showed no message where it should have.
bool Measure(rennox::ui::TForm1& form, Boxes& boxes, const std::string& base, int rounds, int count, std::size_t bytes)
{
    std::string where = base + "/rennox-checksum-join-bench-XXXXXX";
    if (::mkdtemp(where.data()) == nullptr) {
        std::perror(base.c_str());
        std::exit(1);
    }
    scratch = where;
    const Parts parts = MakeParts(where + "/parts", count, bytes);
    MakeChecksumFiles(where, parts);
    MakePar2Sets(where, parts, bytes);
    std::printf("%-10s %d x %zu MiB, median of %d rounds\n", base.c_str(), count, bytes >> 20, rounds);
    const Machine machine = MeasureMachine(where, parts, rounds);
    std::printf("%-10s %-24s copy alone %7.3f s, OpenSSL SHA-256 alone %7.3f s, OpenSSL MD5 alone %7.3f s\n",
                base.c_str(), "the machine", machine.copy, machine.sha256, machine.md5);
    std::fflush(stdout);
    bool checked = true;
    double wholeAlone = 0;
    for (const Case& c : kCases) {
        const double ours = MeasureCase(form, boxes, c, base, where, parts, rounds, bytes, machine);
        checked = (c.matched == nullptr || ours > 0) && checked;
        if (&c == &kWholeAlone)
            wholeAlone = ours;
        if (&c == &kWholeAndParts && ours > 0 && wholeAlone > 0)
            std::printf("%-10s %-24s whole and parts / whole alone %.2f (target <= %.2f%s)\n", base.c_str(), c.name,
                        ours / wholeAlone, kNearTheMachine, ours / wholeAlone <= kNearTheMachine ? "" : ", missed");
    }
    RemoveScratch();
    return checked;
}

}  // namespace

int main(int argc, char* argv[])
{
    const rennox::bench::BenchUsage usage(
        "usage: checksum_join_bench [--rounds N] [--count N] [--mib N] [folder...]\n"
        "A join of parts movie.mkv.001... through the real window, offscreen, against the shell doing\n"
        "the same join and check: with a SHA256SUMS naming the whole, an SFV naming the parts, both,\n"
        "PAR 2.0 files of the parts, of the whole, and no checksum file; beside them the copy alone\n"
        "and OpenSSL's SHA-256 alone and MD5 alone of the same bytes.\n"
        "Prints the medians, their ratios and the ratios aimed at.\n"
        "  --rounds N   rounds of each case (default 3)\n"
        "  --count N    parts, at most 999 (default 8)\n"
        "  --mib N      MiB in each part (default 256)\n"
        "  folder...    where the parts go (default /dev/shm and /var/tmp); needs room for the\n"
        "               parts, one output and a sixth more in each, rhash and par2\n");
    usage.AnswerHelp(argc, argv);
    const rennox::bench::WindowBenchApp app(argc, argv);
    std::atexit(RemoveScratch);

    // Parts are numbered with three digits.
    const JoinBenchOptions options = ReadJoinBenchOptions(argc, argv, 3, 999, usage);

    const rennox::ui::Windows windows = ShownWindows();
    Boxes boxes;
    bool checked = true;
    for (const std::string& folder : options.folders)
        checked = Measure(*windows.form1, boxes, folder, options.rounds, options.count, options.mib << 20) && checked;
    if (!checked)
        std::printf("ours showed no checksum message: these figures are not of checked joins\n");
    return checked ? 0 : 1;
}
