#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/join/Join.h"
#include "core/list/SourceList.h"
#include "core/messages/Texts.h"
#include "tests/support/ErrorWords.h"
#include "tests/support/OpenGate.h"
#include "tests/support/PlainEdit.h"
#include "tests/support/TempDir.h"

namespace rennox::testing {

class RecordingSink final : public core::MessageSink {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskYesNo(const std::string& question) override
    {
        questions.push_back(question);
        return answer;
    }
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    bool answer = true;
};

// The window's side of a join, recording what the join told it. It runs
// the copying on the test's thread, so a join has ended when Run returns,
// and every step for the window at once, one at a time as the window's
// thread would, on whichever thread asks for it. The hooks let a test act at a given
// moment, as another program would.
class RecordingPanel final : public core::JoinPanel {
public:
    bool DeleteJoinedSources() const override
    {
        if (onDeleteAsked)
            onDeleteAsked();
        return deleteTicked;
    }
    void SetProgressMaximum(int maximum) override { maxima.push_back(maximum); }
    void SetProgressPosition(int position) override
    {
        positions.push_back(position);
        if (onPosition)
            onPosition(position);
    }
    void StartOffWindowThread(std::function<void()> work, std::function<void(std::exception_ptr)> failed) override
    {
        try {
            work();
        } catch (...) {
            const std::exception_ptr escaped = std::current_exception();
            AsTheEventLoop([&failed, &escaped] { failed(escaped); });
        }
    }
    void BytesWritten(std::int64_t written, std::int64_t /*total*/) override
    {
        if (onBytesWritten)
            onBytesWritten(written);
    }
    void Ended(bool complete, const std::string& unvouched, const std::string& /*output*/,
               const std::string& rebuilt) override
    {
        endings.push_back({complete, unvouched});
        rebuiltSaid.push_back(rebuilt);
        if (onEnded)
            onEnded();
    }
    void OnWindowThread(std::function<void()> step) override
    {
        const std::lock_guard lock(windowThread_);
        AsTheEventLoop(step);
    }

    bool deleteTicked = false;
    std::vector<int> maxima;
    std::vector<int> positions;
    // Each join's end: whether every source went in, and whether the whole
    // then differed from its checksum.
    std::vector<std::pair<bool, std::string>> endings;
    // Each join's end: what it said PAR 2.0 recovery data mended, if anything.
    std::vector<std::string> rebuiltSaid;
    // What a rebuild said it was rebuilding, and how far it got.
    void Rebuilding(const std::string& parts, int hundredths) override
    {
        const std::lock_guard lock(rebuilding_);
        rebuildingParts = parts;
        rebuildingHundredths.push_back(hundredths);
    }
    std::string rebuildingParts;
    std::vector<int> rebuildingHundredths;
    std::function<void()> onDeleteAsked;
    std::function<void(int)> onPosition;
    // Hears the output's length as a copy puts each stretch there.
    std::function<void(std::int64_t)> onBytesWritten;
    std::function<void()> onEnded;
    // What the window's event loop would have been thrown, and shown.
    std::vector<std::exception_ptr> windowErrors;

private:
    template <typename Step>
    void AsTheEventLoop(const Step& step)
    {
        try {
            step();
        } catch (...) {
            windowErrors.push_back(std::current_exception());
        }
    }

    std::mutex windowThread_;
    std::mutex rebuilding_;
};

inline std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Distinct bytes for source `index`, so a misplaced piece shows.
inline std::string SourceBytes(int index, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + std::size_t(index) * 17 + i / 251) & 0xff);
    return bytes;
}

// A folder with sources, a list holding them and a joiner over it.
class JoinFixture : public ::testing::Test {
public:
    JoinFixture() : list(sink, edit), joiner(list, sink, panel) {}
    ~JoinFixture() override
    {
        if (signalsBefore_)
            ::pthread_sigmask(SIG_SETMASK, &*signalsBefore_, nullptr);
    }
    JoinFixture(const JoinFixture&) = delete;
    JoinFixture& operator=(const JoinFixture&) = delete;

    // Writes sources "s0.bin", "s1.bin"... and adds them in order.
    void AddSources(int count, std::size_t size = 3000)
    {
        for (int i = 0; i < count; ++i) {
            contents.push_back(SourceBytes(i, size + std::size_t(i)));
            paths.push_back(dir.Write("s" + std::to_string(i) + ".bin", contents.back()));
            list.AddFile(paths.back());
        }
    }
    // `written` is another name for `listed`, for a share whose files are
    // made behind it, as another of its clients makes them.
    void AddSource(const std::string& listed, std::string bytes, const std::string& written)
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out << bytes;
        // The list reads the size when it adds the file.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + written);
        contents.push_back(std::move(bytes));
        paths.push_back(listed);
        list.AddFile(listed);
    }
    void AddSource(const std::string& path, std::string bytes) { AddSource(path, std::move(bytes), path); }
    void NameOutput(const std::string& text) { list.Output().DialogClosed(text); }
    // Returns the name, which the checks after the join look at.
    std::string NameOutputDeleting(const std::string& output)
    {
        panel.deleteTicked = true;
        NameOutput(output);
        return output;
    }
    // Another program's moves, made at a given moment of the join: while
    // the source `path` is copied, the join's first read of it waiting
    // until they are done; or as the progress reaches `position`. The first
    // says why it cannot be done, or nothing.
    std::string WhileCopying(const std::string& path, std::function<void()> act)
    {
        copying_ = std::make_unique<rennox::testing::OpenGate>(
            path,
            [act = std::move(act)](int earlier) {
                if (earlier == 0)
                    act();
                return true;
            },
            rennox::testing::OpenGate::Holds::Reads);
        if (!copying_->Holding())
            return copying_->SkipReason();
        // What `act` changed is the test's to look at once the join has
        // ended.
        panel.onEnded = [gate = copying_.get()] { gate->Answered(); };
        // A writer's open waits until the join gives its lease back, which
        // it does on a signal that a thread waiting in a held read never
        // takes: the gate's thread, opening as the writer, takes it instead.
        if (!signalsBefore_) {
            sigset_t leaseBreak;
            sigemptyset(&leaseBreak);
            sigaddset(&leaseBreak, SIGURG);
            signalsBefore_.emplace();
            ::pthread_sigmask(SIG_BLOCK, &leaseBreak, &*signalsBefore_);
        }
        return {};
    }
    void OnPosition(int position, std::function<void()> act)
    {
        panel.onPosition = [position, act = std::move(act)](int reached) {
            if (reached == position)
                act();
        };
    }
    std::string Joined(int from, int to) const
    {
        std::string bytes;
        for (int i = from; i < to; ++i)
            bytes += contents[std::size_t(i)];
        return bytes;
    }
    std::vector<std::string> RowNames() const
    {
        std::vector<std::string> names;
        for (std::size_t row = 0; row < list.RowCount(); ++row)
            names.push_back(list.Row(row).FileName);
        return names;
    }
    // Files of the folder other than the sources and the output.
    std::vector<std::string> Strays(const std::string& output) const
    {
        std::vector<std::string> strays;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().string();
            if (name != output && std::find(paths.begin(), paths.end(), name) == paths.end())
                strays.push_back(name);
        }
        return strays;
    }

    TempDir dir;
    RecordingSink sink;
    RecordingPanel panel;
    PlainEdit edit;
    core::SourceList list;
    core::Joiner joiner;
    std::vector<std::string> contents;
    std::vector<std::string> paths;

private:
    std::unique_ptr<rennox::testing::OpenGate> copying_;
    std::optional<sigset_t> signalsBefore_;
};

// The failures the program has always told in these words, pinned here byte
// for byte so that no change to them goes unnoticed; the other messages are
// taken from core/messages/Texts.h.
inline constexpr const char* kOutputIsSource = "結合するファイル名を出力ファイルに指定する事はできません";
inline constexpr const char* kCreateFailed = "ファイルの作成に失敗したので処理を中止します";
inline constexpr const char* kAppendFailed = "ファイルの結合に失敗したので処理を中止します";
inline constexpr const char* kOpenFailed = "ファイルのオープンに失敗したので処理を中止します";
using core::kNoRoom;
using core::kNotDeleted;
using core::kTooLarge;
using core::kWrittenElsewhere;

// A message naming joined sources left on disk, under its heading.
inline std::string Naming(const char* heading, const std::vector<std::string>& paths)
{
    std::string message = heading;
    for (const std::string& path : paths)
        message += "\n" + path;
    return message;
}

// A failure's message with its cause on the line below, and the files it is
// about, one a line, below that.
inline std::string Because(const char* message, int error, std::initializer_list<std::string> paths)
{
    std::string told = std::string(message) + "\n" + Words(error);
    for (const std::string& path : paths)
        told += "\n" + path;
    return told;
}

// A table's message, written before the files it names are made: "<out>"
// stands for the output's path, "<s1>" for the second source's and so on.
inline std::string WithPaths(std::string message, const std::string& out, const std::vector<std::string>& sources)
{
    const auto put = [&message](const std::string& mark, const std::string& path) {
        for (std::size_t at = message.find(mark); at != std::string::npos; at = message.find(mark, at + path.size()))
            message.replace(at, mark.size(), path);
    };
    put("<out>", out);
    for (std::size_t i = 0; i < sources.size(); ++i)
        put("<s" + std::to_string(i) + ">", sources[i]);
    return message;
}

// Paths of sources left on disk, as the message names those whose deletion
// met `error`.
inline std::vector<std::string> Refused(std::vector<std::string> paths, int error)
{
    for (std::string& path : paths)
        path += ": " + Words(error);
    return paths;
}

}  // namespace rennox::testing
