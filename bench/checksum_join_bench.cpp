// A join of parts that a checksum file covers, through the real main window
// (offscreen, "結合元ファイルを順次削除する" unticked), against the shell doing
// the same job and the same check. Three cases, each with its own checksum
// file in the parts' folder and no other:
//
//   SHA256SUMS naming the whole:  cat parts > movie.mkv && sha256sum -c SHA256SUMS
//   movie.mkv.sfv naming the parts: rhash --check movie.mkv.sfv && cat parts > movie.mkv
//   no checksum file:              cat parts > movie.mkv
//
// Ours and the shell write the same output, movie.mkv in the parts' folder,
// in turn, and the shell runs in that folder: one SHA256SUMS names either's
// output, and both read and write the same folder of the same filesystem.
// Same parts, same run, alternating which goes first; every run starts with
// the parts in the page cache and nothing dirty. The checksum files are made
// once, untimed, by sha256sum and rhash --sfv. Prints, for each folder and
// case, the median of the rounds for both, their ratio and the ratio aimed
// at. Every output is checked byte for byte. Where a checksum file applies,
// ours must have shown that the output (or, for the SFV, its parts) matched
// it: a join that says it does not ends the benchmark, and one that shows no
// message at all makes its figures those of an unchecked join, said on a line
// of its own and by the exit status.
//
//   build/bench/checksum_join_bench [--rounds N] [--count N] [--mib N] [folder...]
//
// Default: 3 rounds of 8 × 256 MiB parts movie.mkv.001… in /dev/shm (tmpfs)
// and in /var/tmp (the disk). Needs room for the parts and one output in
// each folder, and rhash.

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
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/JoinBenchFiles.h"
#include "bench/WindowBenchApp.h"

extern char** environ;

namespace {

using namespace rennox::bench;
using Clock = std::chrono::steady_clock;

const QString kWholeMatched = QStringLiteral("結合したファイルはチェックサムと一致しました");
const QString kPartsMatched = QStringLiteral("結合元ファイルはチェックサムと一致しました");
const QString kDiffers = QStringLiteral("結合したファイルはチェックサムと一致しません");
constexpr const char* kWhole = "movie.mkv";

struct Case {
    const char* name;
    // Run by sh in the parts' folder with the parts' names as arguments.
    const char* shell;
    const char* checksumFile;  // none when null
    const QString* matched;  // the first line of ours when it matched
    double target;
};

constexpr Case kCases[] = {
    {"SHA256SUMS of the whole", R"(cat "$@" > movie.mkv && sha256sum -c SHA256SUMS)", "SHA256SUMS", &kWholeMatched,
     0.75},
    {"SFV of the parts", R"(rhash --check movie.mkv.sfv && cat "$@" > movie.mkv)", "movie.mkv.sfv", &kPartsMatched,
     0.75},
    {"no checksum file", R"(cat "$@" > movie.mkv)", nullptr, nullptr, 1.00},
};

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
    if (!c.checksumFile && texts.isEmpty())
        return true;
    if (c.checksumFile && texts.size() == 1 && first == *c.matched)
        return true;
    if (c.checksumFile && texts.isEmpty())
        return false;
    std::fprintf(stderr, "%s: %s\n", c.name,
                 first == kDiffers ? "ours says the output does not match the checksums"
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
// names one puts it among the parts.
void MakeChecksumFiles(const std::string& where, const Parts& parts)
{
    const int sums = RunShell(R"(sum=$(cat "$@" | sha256sum) && printf '%s  movie.mkv\n' "${sum%% *}")", parts.folder,
                              parts.names, where + "/SHA256SUMS");
    const int sfv = RunShell(R"(rhash --sfv "$@")", parts.folder, parts.names, where + "/movie.mkv.sfv");
    if (sums != 0 || sfv != 0) {
        std::fprintf(stderr, "making the checksum files failed (sha256sum %d, rhash %d)\n", sums, sfv);
        std::exit(1);
    }
}

// False when ours showed no message where it should have.
bool MeasureCase(rennox::ui::TForm1& form, Boxes& boxes, const Case& c, const std::string& base,
                 const std::string& where, const Parts& parts, int rounds, std::size_t bytes)
{
    const std::string output = parts.folder + "/" + kWhole;
    if (c.checksumFile)
        std::filesystem::copy_file(where + "/" + c.checksumFile, parts.folder + "/" + c.checksumFile);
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
    if (c.checksumFile)
        std::filesystem::remove(parts.folder + "/" + c.checksumFile);
    const double shell = Median(shellTimes);
    const double ours = Median(ourTimes);
    const double ratio = ours / shell;
    std::printf("%-10s %-24s ours %7.3f s, shell %7.3f s, ours/shell %.2f (target <= %.2f%s)\n", base.c_str(), c.name,
                ours, shell, ratio, c.target, ratio <= c.target ? "" : ", missed");
    if (!checked)
        std::printf("%-10s %-24s NOT CHECKED: ours showed no message, so its time is of a join that checked "
                    "nothing\n",
                    base.c_str(), c.name);
    std::fflush(stdout);
    return checked;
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
    std::printf("%-10s %d x %zu MiB, median of %d rounds\n", base.c_str(), count, bytes >> 20, rounds);
    std::fflush(stdout);
    bool checked = true;
    for (const Case& c : kCases)
        checked = MeasureCase(form, boxes, c, base, where, parts, rounds, bytes) && checked;
    RemoveScratch();
    return checked;
}

}  // namespace

int main(int argc, char* argv[])
{
    const rennox::bench::BenchUsage usage(
        "usage: checksum_join_bench [--rounds N] [--count N] [--mib N] [folder...]\n"
        "A join of parts movie.mkv.001... through the real window, offscreen, against the shell doing\n"
        "the same join and check: with a SHA256SUMS naming the whole, an SFV naming the parts, and\n"
        "no checksum file. Prints the medians, their ratio and the ratio aimed at.\n"
        "  --rounds N   rounds of each case (default 3)\n"
        "  --count N    parts, at most 999 (default 8)\n"
        "  --mib N      MiB in each part (default 256)\n"
        "  folder...    where the parts go (default /dev/shm and /var/tmp); needs room for the\n"
        "               parts and one output in each, and rhash\n");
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
