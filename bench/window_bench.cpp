// Drives the real main window offscreen with 10,000 and 100,000 rows: one
// drop that adds them all, a click on each column header, a resize, and
// "全削除", then a join of them all. Prints each step's time and the ratio t(100k)/t(10k): about 10 for
// a linear step, about 12.5 for n log n.
//
//   build/bench/window_bench [folder, default /dev/shm] [rows, default 10000]
//
// The larger run has ten times the rows of the smaller.

#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "bench/BenchUsage.h"
#include "bench/WindowBenchApp.h"

namespace {

std::vector<std::string> MakeFiles(const std::string& folder, std::size_t count)
{
    // Spreads the files over seven folders, Part0 to Part6, in turn.
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string sub = folder + "/Part" + std::to_string(i % 7);
        // The first seven indexes meet each folder once, so each exists before its first file is
        // written.
        if (i < 7)
            std::filesystem::create_directories(sub);
        // The multiplication scatters the numbers, so rows arrive out of name order and the sort
        // has work to do: with a count of 100,000, index 1 gets 7919 and index 13 gets 2947. 7919
        // is prime, so no number repeats unless the count is a multiple of it.
        paths.push_back(sub + (i % 2 ? "/piece_" : "/Piece_") + std::to_string((i * 7919) % count) + ".bin");
        // Sizes run from 1 to 97 bytes, so a sort by size meets many equal keys.
        std::ofstream(paths.back(), std::ios::binary) << std::string(1 + i % 97, 'x');
    }
    return paths;
}

// The step, then everything the window does in answer, painting included.
double Seconds(QWidget& window, const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    // Work the step has only queued runs here, inside the timed span; repaint then paints at once,
    // where an update would merely ask for it.
    QCoreApplication::processEvents();
    window.repaint();
    return double(timer.nsecsElapsed()) / 1e9;
}

std::vector<std::pair<std::string, double>> Measure(const std::vector<std::string>& paths)
{
    // Each call measures windows of its own, and the steps build on one another: the sorts and the
    // resize need the dropped rows. They must keep one fixed order, because main pairs the results
    // of two calls by index.
    const rennox::ui::Windows windows = rennox::bench::ShownWindows();
    rennox::ui::TForm1& form = *windows.form1;

    // The drag events only point at this data, so it has to live until the second drop is done and
    // is deleted by hand at the end.
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    mime->setUrls(urls);

    auto* list = form.findChild<QTreeView*>(QStringLiteral("ListView1"));
    QHeaderView* header = list->header();
    const auto clickColumn = [&](int column) {
        // The middle of the header section in viewport coordinates, worked out at each click so
        // that it follows the present layout.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };

    // Plays a drag by hand: the enter event goes first, as in a real one, then the drop at the
    // same spot. sendEvent delivers at once and does not take the events over, so they can live on
    // the stack.
    const auto dropAll = [&] {
        const QPoint middle(form.width() / 2, form.height() / 2);
        QDragEnterEvent enter(middle, Qt::CopyAction, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&form, &enter);
        QDropEvent drop(QPointF(middle), Qt::CopyAction, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&form, &drop);
    };

    std::vector<std::pair<std::string, double>> t;
    t.emplace_back("drop-add", Seconds(form, dropAll));
    // A short count only warns; the later figures then stand for fewer rows than the heading says.
    if (std::size_t(list->model()->rowCount()) != paths.size())
        std::fprintf(stderr, "warning: the drop added %d of %zu rows\n", list->model()->rowCount(), paths.size());
    t.emplace_back("sort by name", Seconds(form, [&] { clickColumn(0); }));
    t.emplace_back("sort by size", Seconds(form, [&] { clickColumn(1); }));
    t.emplace_back("sort by time", Seconds(form, [&] { clickColumn(2); }));
    t.emplace_back("resize", Seconds(form, [&] { form.resize(form.width() + 200, form.height() + 100); }));
    t.emplace_back("remove all", Seconds(form, [&] {
                       QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button7")), Qt::LeftButton);
                   }));
    // The step before emptied the list, so the rows go in again, untimed, for the join.
    dropAll();
    QCoreApplication::processEvents();  // the rows go in right after the drop
    // The first path lies in Part0, so two steps up lead to the test folder itself and the output
    // lands beside the source folders, not among the sources. The paths must not be empty.
    const std::string output = std::filesystem::path(paths.front()).parent_path().parent_path() / "joined.out";
    form.Sources().Output().DialogClosed(output);
    t.emplace_back("join", Seconds(form, [&] { rennox::bench::ClickJoinAndWait(form); }));
    // The calls to Measure share one test folder, so the output goes before the next join writes
    // to the same name.
    std::filesystem::remove(output);
    if (list->model()->rowCount() != 0)
        std::fprintf(stderr, "warning: %d rows left\n", list->model()->rowCount());
    delete mime;
    return t;
}

}  // namespace

int main(int argc, char* argv[])
{
    const rennox::bench::BenchUsage usage(
        "usage: window_bench [folder] [rows]\n"
        "The real window, offscreen, with rows and ten times as many: a drop that adds them all, a\n"
        "click on each column header, a resize, \"全削除\", and a join of them all. Prints each\n"
        "step's time and the ratio of the larger to the smaller: about 10 for a linear step.\n"
        "  folder       where the test files go (default /dev/shm)\n"
        "  rows         rows of the smaller run (default 10000)\n");
    usage.AnswerHelp(argc, argv);
    const rennox::bench::WindowBenchApp app(argc, argv);
    for (int i = 1; i < argc; ++i)
        usage.RefuseIfOption(argv[i]);

    const std::string base = argc > 1 ? argv[1] : "/dev/shm";
    std::string folder = base + "/rennox-window-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::size_t rows = argc > 2 ? std::stoul(argv[2]) : 10'000;
    // The smaller run takes the first tenth of the same files, so both runs draw on one set and
    // the folder is filled only once.
    const std::vector<std::string> all = MakeFiles(folder, 10 * rows);
    const std::vector<std::string> small(all.begin(), all.begin() + std::ptrdiff_t(rows));

    Measure(small);  // warm up fonts, caches and the collator
    const auto t10k = Measure(small);
    const auto t100k = Measure(all);

    // The headings show the real row counts, since t10k and t100k hold other sizes when the second
    // argument is given.
    std::printf("%-18s %9zu rows s %9zu rows s %8s\n", "step", small.size(), all.size(), "ratio");
    // Index i is the same step in both results. A step taking 0.05 s and then 0.5 s prints 10.0.
    for (std::size_t i = 0; i < t10k.size(); ++i)
        std::printf("%-18s %16.4f %16.4f %8.1f\n", t10k[i].first.c_str(), t10k[i].second, t100k[i].second,
                    t100k[i].second / t10k[i].second);
    std::filesystem::remove_all(folder);
    return 0;
}
