/*
 * Joins small temporary files through a joiner and checks the output, the list rows, the messages,
 * the progress and which sources are left on disk. Most tests share a fixture whose panel, sink
 * and edit stand in for the window. They add sources, name an output, optionally hook the panel to
 * interfere at a chosen step, run the joiner, then compare the result with the recorded contents.
 * Parameter tables cover complete joins, early endings and spellings of the output that mean a
 * source. The last part replaces the fixture with a panel that copies on a thread of its own and
 * queues the window's steps for the test to run.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/core/join/JoinFixture.h"
#include "tests/support/AsNobody.h"
#include "tests/support/ReservedExt4.h"

using namespace rennox::testing;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller goes on. The caller must add the same bytes to `contents` itself.
void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// ---------------------------------------------------------------------------
// Complete joins.

struct Complete {
    int count;
    bool ticked;
};

class CompleteJoins : public JoinFixture, public ::testing::WithParamInterface<Complete> {};

// Expects a finished join to leave the window as if nothing had been listed: no rows, an empty
// output name, a total of 0.
TEST_P(CompleteJoins, PutEverySourceInOrderAndEmptyTheList)
{
    AddSources(GetParam().count);
    panel.deleteTicked = GetParam().ticked;
    const std::string out = dir / "out.bin";
    NameOutput(out);
    std::vector<bool> joiningSeen;
    // Samples the joining state at each progress call, the final reset included, for the
    // comparison further down.
    panel.onPosition = [&](int) { joiningSeen.push_back(joiner.Joining()); };

    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(ReadFile(out), Joined(0, GetParam().count));
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(list.Output().Text(), "");
    EXPECT_EQ(list.TotalLabel(), "合計 0");
    EXPECT_FALSE(joiner.Joining());
    // The position counts sources from 1 and then falls back to 0: three sources give 1, 2, 3, 0.
    std::vector<int> positions;
    for (int i = 1; i <= GetParam().count; ++i)
        positions.push_back(i);
    positions.push_back(0);
    EXPECT_EQ(panel.positions, positions);
    // A one-element vector, so the maximum must be set exactly once per join.
    EXPECT_EQ(panel.maxima, std::vector<int>{GetParam().count});
    // True even for the closing 0: the joiner still counts as joining while the bar is reset, and
    // turns idle afterwards.
    EXPECT_EQ(joiningSeen, std::vector<bool>(positions.size(), true));
    // ReadFile gives no value for a file that is gone, so a ticked box must leave no source behind
    // and an unticked one must leave them all.
    for (const std::string& path : paths)
        EXPECT_EQ(ReadFile(path).has_value(), !GetParam().ticked) << path;
    EXPECT_TRUE(Strays(out).empty());
}

// A single source is first and last at once, so it gets its own case, with and without deletion.
INSTANTIATE_TEST_SUITE_P(Join, CompleteJoins,
                         ::testing::Values(Complete{1, false}, Complete{1, true}, Complete{3, false},
                                           Complete{3, true}));

// ---------------------------------------------------------------------------
// Every way a join can end early, with three sources.

struct Failure {
    const char* what;
    bool ticked;
    // Runs after the sources are listed and the output is named, just before the join. It can
    // therefore remove files, change the edit, or install a hook that strikes in the middle of the
    // join.
    std::function<void(JoinFixture&, const std::string& out)> prepare;
    // The messages told, given the fixture and the output's path.
    std::function<std::vector<std::string>(const JoinFixture&, const std::string& out)> messages;
    // The rows before it have left the list: 1 means s0 is done and s1 and s2 are still listed; 0
    // means nothing was finished.
    int firstListed;  // the first source still in the list
    int outputHolds;  // sources in the output; -1: no output file there
    // The first source, deleted into an output that was then lost, is
    // written back, and a last message says so.
    bool firstRestored = false;
};

void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.what; }

class FailureTable : public JoinFixture, public ::testing::WithParamInterface<Failure> {};

// Each case breaks one thing, then the same checks follow: messages, idle state, remaining rows,
// files on disk and what the output holds.
TEST_P(FailureTable, KeepsTheFailingSourceAndAllAfterIt)
{
    const Failure& failure = GetParam();
    AddSources(3);
    panel.deleteTicked = failure.ticked;
    const std::string out = dir / "out.bin";
    NameOutput(out);
    failure.prepare(*this, out);
    // Taken after `prepare`, because some cases remove a source themselves; such a file must not
    // be expected back at the end.
    std::vector<bool> present;
    for (const std::string& path : paths)
        present.push_back(std::filesystem::exists(path));

    joiner.Run();

    std::vector<std::string> messages = failure.messages(*this, out);
    if (failure.firstRestored)
        messages.push_back(std::string(rennox::core::kSourcesRestored) + "\n" + paths[0]);
    EXPECT_EQ(sink.messages, messages);
    EXPECT_FALSE(joiner.Joining());
    // Some joins are refused before any progress is shown. Where there was progress, it must end
    // at 0, and the check for emptiness keeps back() valid.
    if (!panel.positions.empty()) {
        EXPECT_EQ(panel.positions.back(), 0);
    }
    const std::vector<std::string> listed(paths.begin() + failure.firstListed, paths.end());
    EXPECT_EQ(RowNames(), listed);
    for (int i = 0; i < 3; ++i) {
        // A source stays if it was not finished, if nothing is deleted, or if it was written back.
        // With firstListed 2 and the box ticked, s0 and s1 must be gone; s2 counts as kept, but is
        // expected only if it was there before the run.
        const bool kept = i >= failure.firstListed || !failure.ticked || (i == 0 && failure.firstRestored);
        EXPECT_EQ(std::filesystem::exists(paths[std::size_t(i)]), kept && present[std::size_t(i)]) << i;
    }
    if (failure.outputHolds < 0) {
        // Asks for a regular file rather than for mere existence, since one case puts a folder at
        // this path and that folder stays.
        EXPECT_FALSE(std::filesystem::is_regular_file(out));
    } else {
        EXPECT_EQ(ReadFile(out), Joined(0, failure.outputHolds));
    }
    EXPECT_TRUE(Strays(out).empty());
}

const auto nothing = [](JoinFixture&, const std::string&) {};

INSTANTIATE_TEST_SUITE_P(
    Join, FailureTable,
    ::testing::Values(
        Failure{"empty output name", true, [](JoinFixture& f, const std::string&) { f.edit.text.clear(); },
                [](const JoinFixture&, const std::string&) { return std::vector<std::string>{}; }, 0, -1},
        Failure{"output name is a source but for case", true,
                [](JoinFixture& f, const std::string&) { f.NameOutput(f.dir / "S1.BIN"); },
                [](const JoinFixture& f, const std::string&) {
                    // The message repeats the name as it was given, S1.BIN, not the spelling of
                    // the source it matches, s1.bin.
                    return std::vector<std::string>{std::string(kOutputIsSource) + "\n" + f.dir / "S1.BIN"};
                },
                0, -1},
        Failure{"output in a missing folder", true,
                [](JoinFixture& f, const std::string&) { f.NameOutput(f.dir / "missing/out.bin"); },
                [](const JoinFixture& f, const std::string&) {
                    return std::vector<std::string>{Because(kCreateFailed, ENOENT, {f.dir / "missing/out.bin"})};
                },
                0, -1},
        Failure{"output name of blanks only", true, [](JoinFixture& f, const std::string&) { f.edit.text = "  \t "; },
                [](const JoinFixture&, const std::string&) {
                    // Unlike the empty name above, which ends without a word, a name of blanks is
                    // reported. Nothing is left of it after trimming, so the message has a reason
                    // but no path.
                    return std::vector<std::string>{Because(kCreateFailed, ENOENT, {})};
                },
                0, -1},
        Failure{"first source gone", true,
                [](JoinFixture& f, const std::string&) { std::filesystem::remove(f.paths[0]); },
                [](const JoinFixture& f, const std::string&) {
                    // Here the missing file is the source, so the message names that and not the
                    // output, although the failure is one of creating the output.
                    return std::vector<std::string>{Because(kCreateFailed, ENOENT, {f.paths[0]})};
                },
                0, -1},
        Failure{"output is a folder", true,
                [](JoinFixture&, const std::string& out) { std::filesystem::create_directory(out); },
                [](const JoinFixture&, const std::string& out) {
                    return std::vector<std::string>{Because(kCreateFailed, EISDIR, {out})};
                },
                0, -1},
        Failure{"output gone before the second source", true,
                [](JoinFixture& f, const std::string& out) {
                    // Step 2 is announced once the first source is in and before the second is
                    // copied. With the box ticked, s0 exists at that moment only in the output
                    // being removed, which is why this case expects it to be restored.
                    f.panel.onPosition = [out](int step) {
                        if (step == 2)
                            std::filesystem::remove(out);
                    };
                },
                [](const JoinFixture&, const std::string& out) {
                    // Built by hand instead of with Because: this message carries the output's
                    // path but no system reason.
                    return std::vector<std::string>{std::string(kAppendFailed) + "\n" + out};
                },
                1, -1, true},
        Failure{"third source gone", false,
                [](JoinFixture& f, const std::string&) { std::filesystem::remove(f.paths[2]); },
                [](const JoinFixture& f, const std::string&) {
                    return std::vector<std::string>{Because(kOpenFailed, ENOENT, {f.paths[2]})};
                },
                2, 2},
        Failure{"third source gone, deleting", true,
                [](JoinFixture& f, const std::string&) { std::filesystem::remove(f.paths[2]); },
                [](const JoinFixture& f, const std::string&) {
                    // The failure stops the join without undoing it: s0 and s1 stay in the output
                    // and are deleted, while the row of the missing s2 remains.
                    return std::vector<std::string>{Because(kOpenFailed, ENOENT, {f.paths[2]})};
                },
                2, 2}));

// ---------------------------------------------------------------------------
// The name check: every spelling of a source is refused, the list untouched.

struct Spelling {
    const char* what;
    // May create links or folders in the fixture's folder before it returns the name, so it has to
    // run after the sources exist.
    std::function<std::string(const JoinFixture&)> make;
};

void PrintTo(const Spelling& spelling, std::ostream* os) { *os << spelling.what; }

class NameCheck : public JoinFixture, public ::testing::WithParamInterface<Spelling> {};

TEST_P(NameCheck, RefusesAnOutputThatIsASource)
{
    AddSources(3);
    // With deletion on, a spelling that slipped through would cost a source its file or its bytes,
    // which the content check below would show.
    panel.deleteTicked = true;
    const std::string name = GetParam().make(*this);
    NameOutput(name);

    joiner.Run();

    // Compared with the edit's text after the run rather than with `name`, because blanks around
    // the name are trimmed by then.
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kOutputIsSource) + "\n" + edit.text});
    EXPECT_EQ(RowNames(), paths);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), contents[i]);
    // The refusal comes before the first progress call, so no copying has begun.
    EXPECT_TRUE(panel.positions.empty());
    EXPECT_FALSE(joiner.Joining());
    // Matters for the case with blanks around the name. It also relies on the temporary folder's
    // own path having no space or tab in it.
    EXPECT_EQ(list.Output().Text().find_first_of(" \t"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Join, NameCheck,
    ::testing::Values(Spelling{"exactly", [](const JoinFixture& f) { return f.paths[1]; }},
                      Spelling{"case only", [](const JoinFixture& f) { return f.dir / "S2.Bin"; }},
                      Spelling{"blanks around", [](const JoinFixture& f) { return " \t" + f.paths[0] + "  \n"; }},
                      Spelling{"symlink",
                               [](const JoinFixture& f) {
                                   // The name has nothing in common with s1.bin, so comparing text
                                   // cannot find the match; the link has to be followed.
                                   std::filesystem::create_symlink(f.paths[1], f.dir / "link");
                                   return f.dir / "link";
                               }},
                      Spelling{"hard link",
                               [](const JoinFixture& f) {
                                   // Following links does not help here, as a hard link is an
                                   // equal name for the same file. Only the file's identity, its
                                   // device and inode, gives it away.
                                   std::filesystem::create_hard_link(f.paths[2], f.dir / "hard");
                                   return f.dir / "hard";
                               }},
                      Spelling{"dot folder", [](const JoinFixture& f) { return f.dir / "./s1.bin"; }},
                      Spelling{"doubled slash", [](const JoinFixture& f) { return f.dir / "/s0.bin"; }},
                      Spelling{"dot-dot", [](const JoinFixture& f) {
                                   // The folder must exist, or the system could not resolve
                                   // "sub/.." and the name would lead nowhere.
                                   std::filesystem::create_directory(f.dir / "sub");
                                   return f.dir / "sub/../s2.bin";
                               }}));

// ---------------------------------------------------------------------------
// Single behaviours.

using Join = JoinFixture;

TEST_F(Join, TrimsTheNameAndWritesToTheTrimmedPath)
{
    AddSources(2);
    const std::string out = dir / "out.bin";
    NameOutput("  " + out + "\t ");
    // The check alone, without a join, already accepts the name and puts the trimmed text back.
    EXPECT_TRUE(joiner.CheckOutputName());
    EXPECT_EQ(list.Output().Text(), out);

    joiner.Run();

    EXPECT_EQ(ReadFile(out), Joined(0, 2));
}

// The name check ignores case, but it must not go on to treat full-width and half-width letters as
// equal: that would refuse a perfectly good output.
TEST_F(Join, TakesAnOutputThatDiffersFromASourceInMoreThanCase)
{
    contents.push_back("half-width");
    paths.push_back(dir.Write("A.bin", contents.back()));
    list.AddFile(paths.back());
    const std::string out = dir / "Ａ.bin";  // a full-width letter: another file
    NameOutput(out);

    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(ReadFile(out), "half-width");
}

TEST_F(Join, AnErrorWhileCopyingReachesTheWindowAndLeavesItIdle)
{
    AddSources(2);
    NameOutput(dir / "out.bin");
    // The hook throws out of the question about the check box, before any source is finished, so
    // both rows must survive.
    panel.onDeleteAsked = [] { throw std::runtime_error("no memory"); };

    EXPECT_THROW(joiner.Run(), std::runtime_error);

    EXPECT_FALSE(joiner.Joining());
    // An assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(panel.positions.empty());
    EXPECT_EQ(panel.positions.back(), 0);
    EXPECT_EQ(list.RowCount(), 2u);
}

// An output is named, so the missing rows are the one reason for the join to do nothing, and it
// does so without a message.
TEST_F(Join, NothingHappensWithoutRows)
{
    NameOutput(dir / "out.bin");
    joiner.Run();
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_TRUE(panel.positions.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

TEST_F(Join, ReplacesAnExistingOutputKeepingItsPermissions)
{
    AddSources(2);
    // Far longer than the two sources together, so any old bytes left behind the new ones would
    // show in the comparison.
    const std::string out = dir.Write("out.bin", std::string(100000, 'x'));
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    NameOutput(out);

    joiner.Run();

    EXPECT_EQ(ReadFile(out), Joined(0, 2));
    struct stat status {};
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
    // and sticky.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(Join, GivesANewOutputTheUsersPermissions)
{
    AddSources(1);
    const std::string out = dir / "out.bin";
    NameOutput(out);
    // An ordinary new file asks for 0666, and 0666 without the bits of 027 is 0640. The umask
    // belongs to the whole process, so it is put back right after the run.
    const mode_t saved = ::umask(027);
    joiner.Run();
    ::umask(saved);

    struct stat status {};
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(Join, WritesThroughASymlinkedOutput)
{
    AddSources(2);
    const std::string target = dir.Write("target.bin", "old");
    const std::string link = dir / "link.bin";
    // A relative target is resolved from the link's own folder, so this points at the file written
    // above wherever the test is started.
    std::filesystem::create_symlink("target.bin", link);
    NameOutput(link);

    joiner.Run();

    // Putting a new file in the link's place would give the right bytes under this name, but lose
    // the link and leave the target old.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), Joined(0, 2));
}

TEST_F(Join, LeavesAnExistingOutputAloneWhenTheFirstCopyFails)
{
    AddSources(2);
    const std::string out = dir.Write("out.bin", "keep me");
    std::filesystem::remove(paths[0]);
    NameOutput(out);

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{Because(kCreateFailed, ENOENT, {paths[0]})});
    // The old output may not be emptied or replaced before the first source has proved readable.
    EXPECT_EQ(ReadFile(out), "keep me");
    EXPECT_EQ(list.RowCount(), 2u);
    EXPECT_TRUE(Strays(out).empty());
}

TEST_F(Join, CopiesEachSourceAsItIsWhenItsTurnComes)
{
    AddSources(3);
    // The files grow after they were listed, so the sizes noted in the list are out of date.
    // Copying only that many bytes would cut off the additions.
    Append(paths[0], "grown");
    Append(paths[2], "grown too");
    // The fixture's record has to follow the files, or the expected output would lack the added
    // bytes.
    contents[0] += "grown";
    contents[2] += "grown too";
    const std::string out = dir / "out.bin";
    NameOutput(out);
    panel.deleteTicked = true;

    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
}

TEST_F(Join, DeletesTheSourcesInListOrderOnceJoined)
{
    AddSources(4);
    panel.deleteTicked = true;
    NameOutput(dir / "out.bin");
    std::vector<std::vector<bool>> present;
    const auto look = [&] {
        present.push_back({});
        for (const std::string& path : paths)
            present.back().push_back(std::filesystem::exists(path));
    };
    // The closing position 0 is skipped. Four sources give four looks here and one more after the
    // run, five in all.
    panel.onPosition = [&](int position) {
        if (position > 0)
            look();
    };

    joiner.Run();
    look();

    ASSERT_EQ(present.size(), paths.size() + 1);
    for (std::size_t step = 0; step < present.size(); ++step) {
        const std::vector<bool>& files = present[step];
        // The number of sources deleted so far, if they go in order. When none is left, find
        // returns the end and this equals the number of files.
        const auto firstKept = std::size_t(std::find(files.begin(), files.end(), true) - files.begin());
        // From the first existing file on, all must exist: gone, gone, there, there passes, while
        // gone, there, gone, there fails.
        EXPECT_TRUE(std::all_of(files.begin() + std::ptrdiff_t(firstKept), files.end(), [](bool p) { return p; }))
            << "deleted in list order, before step " << step + 1;
        // An upper bound, not an exact count: at index 2, the start of the third step, at most two
        // sources may be gone, but deletion may also lag behind.
        EXPECT_LE(firstKept, step) << "the source of step " << step + 1 << " is there when it starts";
    }
    EXPECT_EQ(present.back(), std::vector<bool>(paths.size(), false));
    EXPECT_EQ(ReadFile(dir / "out.bin"), Joined(0, 4));
}

TEST_F(Join, TakesTheCheckBoxOnceAsItStarts)
{
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked, then unticked" : "unticked, then ticked");
        // The fixture serves both rounds, so the first round's sources must be forgotten before
        // new ones are recorded. The list is already empty by then.
        paths.clear();
        contents.clear();
        AddSources(3);
        NameOutput(dir / "out.bin");
        panel.deleteTicked = ticked;
        int asked = 0;
        panel.onDeleteAsked = [&] { ++asked; };
        // Flips the box with one source done and two to go. If it were read again, the later
        // sources would be treated differently from the first.
        panel.onPosition = [&](int step) {
            if (step == 2)
                panel.deleteTicked = !ticked;
        };

        joiner.Run();

        EXPECT_EQ(asked, 1);
        for (const std::string& path : paths)
            EXPECT_EQ(std::filesystem::exists(path), !ticked) << path;
        EXPECT_EQ(ReadFile(dir / "out.bin"), Joined(0, 3));
        EXPECT_EQ(list.RowCount(), 0u);
    }
}

TEST_F(Join, KeepsTheStartingOutputWhileTheSuggestionFollowsTheRows)
{
    AddSources(3);
    // No output is named in this test, so the join starts with the name the list suggests from its
    // first row.
    const std::string suggested = list.Output().Text();
    std::vector<std::string> shown;
    panel.onPosition = [&](int) { shown.push_back(list.Output().Text()); };

    joiner.Run();

    // Each finished row leaves the list and the suggestion moves on to the next one, ending empty
    // with the list. The join must still write to the name it began with.
    EXPECT_EQ(shown, (std::vector<std::string>{suggested, dir / "s1_CAT.bin", dir / "s2_CAT.bin", ""}));
    EXPECT_EQ(ReadFile(suggested), Joined(0, 3));
}

TEST_F(Join, StartsAfreshWhenPressedAgainAfterAFailure)
{
    AddSources(3);
    const std::string out = dir / "out.bin";
    NameOutput(out);
    const std::string third = contents[2];
    std::filesystem::remove(paths[2]);
    joiner.Run();
    ASSERT_EQ(ReadFile(out), Joined(0, 2));

    // The row left over from the first run refers to the file by path, so writing it back under
    // the same name is enough for a second try.
    dir.Write("s2.bin", third);
    sink.messages.clear();
    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    // The second run replaces the output instead of adding to it: it holds s2 alone, not the two
    // sources of the first run.
    EXPECT_EQ(ReadFile(out), third);
    EXPECT_EQ(list.RowCount(), 0u);
}

// ---------------------------------------------------------------------------
// The copying off the window's thread.

// The window's side with a thread of its own for the copying; the steps for
// the window wait until the test, as the window's thread, runs them.
class ThreadedPanel final : public rennox::core::JoinPanel {
public:
    // Destroying a std::thread that is still joinable ends the program. Joining here also keeps
    // the mutex and the queue alive while the worker may use them.
    ~ThreadedPanel() override
    {
        if (worker_.joinable())
            worker_.join();
    }

    bool DeleteJoinedSources() const override { return true; }
    void SetProgressMaximum(int) override { Seen(); }
    void SetProgressPosition(int position) override
    {
        Seen();
        positions.push_back(position);
    }
    // Good for one join per panel: assigning over a thread that is still joinable ends the
    // program, so a second press must not get this far.
    void StartOffWindowThread(std::function<void()> work, std::function<void(std::exception_ptr)>) override
    {
        ++starts;
        worker_ = std::thread(std::move(work));
    }
    // Called from the copying thread. It queues the step and returns without waiting for it to
    // run.
    void OnWindowThread(std::function<void()> step) override
    {
        const std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
        arrived_.notify_one();
    }

    // Runs the steps as they arrive, in their order, until `done`.
    void RunStepsUntil(const std::function<bool()>& done)
    {
        // `done` is looked at between steps, on the calling thread. If it stays false and no
        // further step arrives, the wait below does not end.
        while (!done()) {
            std::unique_lock lock(mutex_);
            // The condition covers both a step queued before the wait began and a wake-up without
            // a step.
            arrived_.wait(lock, [this] { return !steps_.empty(); });
            std::function<void()> step = std::move(steps_.front());
            steps_.pop_front();
            // The step runs without the lock, so the copying thread can queue more meanwhile, and
            // a step that queues another does not block itself.
            lock.unlock();
            step();
        }
    }

    // Notes a call that must come on the window's thread.
    void Seen() { offThread += std::this_thread::get_id() == windowThread ? 0 : 1; }

    // Set when the panel is constructed, so the panel has to be made on the thread that is to play
    // the window's.
    const std::thread::id windowThread = std::this_thread::get_id();
    int offThread = 0;
    int starts = 0;
    std::vector<int> positions;

private:
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> steps_;
};

// Serves the list as observer and the joiner as message sink, and reports the thread of each call
// to the panel, which counts those from elsewhere.
class SeenOnThread final : public rennox::core::SourceListObserver, public rennox::core::MessageSink {
public:
    explicit SeenOnThread(ThreadedPanel& panel) : panel_(panel) {}
    void RowsAboutToBeRemoved(std::size_t, std::size_t) override { panel_.Seen(); }
    void RowsRemoved() override { panel_.Seen(); }
    void TotalChanged() override { panel_.Seen(); }
    void ShowMessage(const std::string& text) override
    {
        panel_.Seen();
        messages.push_back(text);
        if (joiner)
            joiningDuringMessages.push_back(joiner->Joining());
    }
    // "いいえ" to every question.
    bool AskYesNo(const std::string& question) override
    {
        panel_.Seen();
        questions.push_back(question);
        return false;
    }

    // Set after construction, since the joiner needs this sink first. While it is null, messages
    // are recorded without the joining state.
    const rennox::core::Joiner* joiner = nullptr;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    std::vector<bool> joiningDuringMessages;

private:
    ThreadedPanel& panel_;
};

TEST(JoinOffTheWindowsThread, TouchesTheListAndTheWindowOnlyOnTheWindowsThread)
{
    const TempDir dir;
    ThreadedPanel panel;
    SeenOnThread seen(panel);
    PlainEdit edit;
    rennox::core::SourceList list(seen, edit);
    list.SetObserver(&seen);
    rennox::core::Joiner joiner(list, seen, panel);
    seen.joiner = &joiner;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(dir.Write("s" + std::to_string(i) + ".bin", SourceBytes(i, 5000)));
        list.AddFile(paths.back());
    }
    const std::string out = dir / "out.bin";
    list.Output().DialogClosed(out);
    // Makes the join fail at its third source, so that a message too has to find its way from the
    // copying thread to the window's.
    std::filesystem::remove(paths[2]);

    joiner.Run();
    // Returned with the join under way; nothing it reports has reached the
    // window yet, and a second press starts nothing.
    EXPECT_TRUE(joiner.Joining());
    // The copying may be well ahead by now, but row removals wait in the queue until this thread
    // runs them.
    EXPECT_EQ(list.RowCount(), 3u);
    joiner.Run();
    EXPECT_EQ(panel.starts, 1);

    panel.RunStepsUntil([&] { return !joiner.Joining(); });

    EXPECT_EQ(panel.offThread, 0);
    // Position 3 is shown before the third source turns out to be missing; the reset to 0 follows
    // despite the failure.
    EXPECT_EQ(panel.positions, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(seen.questions, std::vector<std::string>{});
    EXPECT_EQ(seen.messages, std::vector<std::string>{Because(kOpenFailed, ENOENT, {paths[2]})});
    // The message is shown while the join still counts as running, so the window turns idle only
    // after it.
    EXPECT_EQ(seen.joiningDuringMessages, std::vector<bool>{true});
    ASSERT_EQ(list.RowCount(), 1u);
    EXPECT_EQ(list.Row(0).FileName, paths[2]);
    EXPECT_EQ(ReadFile(out), SourceBytes(0, 5000) + SourceBytes(1, 5000));
    EXPECT_FALSE(std::filesystem::exists(paths[0]));
}

// The question before a join that fits only into ext4's reserve, which an
// ordinary user may not be allowed to fill, comes from the copying thread:
// it is asked on the window's thread, and its "いいえ" reaches the join,
// which ends with nothing written.
TEST(JoinOffTheWindowsThread, AsksAboutTheReserveOnTheWindowsThread)
{
    if (!CannotBecomeNobody().empty())
        GTEST_SKIP() << CannotBecomeNobody();
    const TempDir dir;
    const ReservedExt4 ext4({"mkfs.ext4", "-q", "-F", "-m", "5"}, dir.path());
    if (!ext4.Mounted())
        GTEST_SKIP() << ext4.SkipReason();
    ASSERT_EQ(ext4.Trouble(), "");
    const std::string source = dir.Write("s.bin", SourceBytes(0, std::size_t(ext4.SizeInTheReserve())));
    // The join runs as another user, who needs read permission for the file this user has written.
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);

    // The panel is created inside the function, so its window thread is the one on which the
    // function runs.
    EXPECT_TRUE(RunAsNobody([&] {
        ThreadedPanel panel;
        SeenOnThread seen(panel);
        PlainEdit edit;
        rennox::core::SourceList list(seen, edit);
        list.SetObserver(&seen);
        rennox::core::Joiner joiner(list, seen, panel);
        list.AddFile(source);
        list.Output().DialogClosed(ext4.Point() + "/out.bin");

        joiner.Run();
        panel.RunStepsUntil([&] { return !joiner.Joining(); });

        EXPECT_EQ(panel.offThread, 0);
        ASSERT_EQ(seen.questions.size(), 1U);
        // rfind from position 0 tests whether the question starts with this text; the sizes after
        // it depend on the filesystem.
        EXPECT_EQ(seen.questions[0].rfind(rennox::core::kReserveOnly, 0), 0U) << seen.questions[0];
        // Answering no is a choice and not a failure, so no message follows, and the row stays for
        // another try.
        EXPECT_EQ(seen.messages, std::vector<std::string>{});
        ASSERT_EQ(list.RowCount(), 1U);
        EXPECT_EQ(list.Row(0).FileName, source);
    }));
    // A new ext4 holds its lost+found folder, so a count of 1 means the join left neither an
    // output nor a temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ext4.Point()), {}), 1) << "only lost+found";
    EXPECT_TRUE(std::filesystem::exists(source));
}

}  // namespace
