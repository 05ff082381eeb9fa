// A list of 100,000 files works like a short one: one drop adds them all,
// and sorting, moving, resizing, painting and removing all do what they do
// for three rows. How long each step takes is bench/window_bench's business.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QtTest>
#include <unistd.h>

#include "tests/ui/UiTestSupport.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

namespace {

constexpr int Rows = 100000;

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
    const rennox::core::SourceList& sources = program.form.Sources();
    Drop(program.form, uriList);
    QCOMPARE(sources.RowCount(), std::size_t(Rows));
    QCOMPARE(view.model()->rowCount(), Rows);
    QCOMPARE(sources.Selected(), std::optional<std::size_t>(Rows - 1));

    program.form.ListView1ColumnClick(1);
    QCOMPARE(sources.Row(0).FileSize, 1);
    QCOMPARE(sources.Row(Rows - 1).FileSize, Rows / 10000);
    program.form.ListView1ColumnClick(0);  // descending now
    QVERIFY(sources.Row(0).FileName > sources.Row(Rows - 1).FileName);
    const std::string& first = sources.Row(0).FileName;
    QCOMPARE(program.Child<QLineEdit>("Edit1").text().toStdString(),
             first.substr(0, first.rfind('.')) + "_CAT" + first.substr(first.rfind('.')));

    program.form.Button5Click();
    program.form.resize(program.form.width() + 200, program.form.height());
    QCoreApplication::processEvents();
    view.scrollToBottom();
    view.viewport()->repaint();
    const QModelIndex last = view.model()->index(Rows - 1, 0);
    QVERIFY(view.visualRect(last).intersects(view.viewport()->rect()));

    program.form.Button7Click();
    QCOMPARE(view.model()->rowCount(), 0);
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計 0"));
}

QTEST_MAIN(LargeListTest)
#include "LargeListTest.moc"
