// A list of 100,000 files stays usable: one drop adds them, and sorting,
// moving, resizing, painting and removing all each take a moment, not
// minutes. The figures are printed; the bounds only catch a step that has
// become quadratic.
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QtTest>
#include <unistd.h>

#include "UiTestSupport.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

namespace {

constexpr int Rows = 100000;
constexpr qint64 StepBoundMs = 5000;

template <typename Step>
qint64 Milliseconds(const char* name, Step step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    QCoreApplication::processEvents();
    const qint64 elapsed = timer.elapsed();
    qInfo("%-22s %6lld ms", name, elapsed);
    return elapsed;
}

}  // namespace

class LargeListTest final : public QObject {
    Q_OBJECT

private slots:
    void hundredThousandRows();
};

void LargeListTest::hundredThousandRows()
{
    Files files;
    QByteArray uriList;
    uriList.reserve(Rows * 40);
    QByteArray original;
    for (int i = 0; i < Rows; ++i) {
        // More names for a few files, so that making them costs no writing;
        // a file system allows only so many names per file.
        if (i % 10000 == 0)
            original = QFile::encodeName(files.Make(QStringLiteral("part%1").arg(i), QByteArray(1 + i / 10000, 'x')));
        const QByteArray name = original + '.' + QByteArray::number(i);
        QCOMPARE(::link(original.constData(), name.constData()), 0);
        uriList += FileUrl(name) + "\r\n";
    }

    Program program;
    QTreeView& view = program.Child<QTreeView>("ListView1");
    QVERIFY(Milliseconds("drop", [&] { Drop(program.form, uriList); }) < StepBoundMs * 4);
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(Rows));
    QCOMPARE(view.model()->rowCount(), Rows);

    QVERIFY(Milliseconds("sort by name", [&] { program.form.ListView1ColumnClick(0); }) < StepBoundMs);
    QVERIFY(Milliseconds("sort by size", [&] { program.form.ListView1ColumnClick(1); }) < StepBoundMs);
    QVERIFY(Milliseconds("sort by time", [&] { program.form.ListView1ColumnClick(2); }) < StepBoundMs);
    QVERIFY(Milliseconds("move up", [&] { program.form.Button5Click(); }) < StepBoundMs);
    QVERIFY(Milliseconds("resize", [&] { program.form.resize(program.form.width() + 200, program.form.height()); })
            < StepBoundMs);
    QVERIFY(Milliseconds("paint", [&] { view.viewport()->repaint(); }) < StepBoundMs);
    QVERIFY(Milliseconds("scroll to end", [&] { view.scrollToBottom(); }) < StepBoundMs);
    QVERIFY(Milliseconds("remove all", [&] { program.form.Button7Click(); }) < StepBoundMs);
    QCOMPARE(view.model()->rowCount(), 0);
}

QTEST_MAIN(LargeListTest)
#include "LargeListTest.moc"
