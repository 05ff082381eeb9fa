// The main window as an assistive tool sees and drives it.
#include <QAccessible>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <future>

#include "tests/support/OpenGate.h"
#include "tests/ui/UiTestSupport.h"

using namespace rennox::ui;
using namespace rennox::ui::test;
using rennox::testing::OpenGate;

namespace {

// Three parts of 4, 8 and 12 KiB named by `pattern` with their number in
// three digits, and their bytes one after the other in `whole`.
QStringList MakeParts(Files& files, const QString& pattern, QByteArray& whole)
{
    // The three files hold 4096, 8192 and 12288 bytes filled with 'b', 'c' and 'd', so `whole` is
    // 24576 bytes long. A part left out, repeated or joined out of order therefore shows when the
    // output is compared with it.
    QStringList parts;
    for (int part = 1; part <= 3; ++part) {
        const QByteArray bytes(4096 * part, char('a' + part));
        whole += bytes;
        // The number is padded with zeros to three digits: "movie.mkv.%1" gives movie.mkv.001 and
        // "s%1.bin" gives s001.bin.
        parts << files.Make(pattern.arg(part, 3, 10, QLatin1Char('0')), bytes);
    }
    return parts;
}

// Holds the join at its first open of a file until the test has acted.
class HeldAtOpen final {
public:
    explicit HeldAtOpen(const QString& path)
        : acted_(done_.get_future()), gate_(Bytes(path), [this](int earlier) {
              // The callback gets the number of opens before this one, so the first open waits and
              // later ones pass at once. The wait ends after a minute even without Release(), so a
              // test whose handler does not run fails instead of hanging.
              if (earlier == 0)
                  acted_.wait_for(std::chrono::minutes(1));
              return true;
          })
    {}
    // The gate's callback holds `this`, so a copied or moved object would leave it waiting on the
    // old one. Deleting the copy operations also keeps the compiler from supplying moves.
    HeldAtOpen(const HeldAtOpen&) = delete;
    HeldAtOpen& operator=(const HeldAtOpen&) = delete;

    const OpenGate& Gate() const { return gate_; }
    // Call this at most once per object, since a second set_value() throws std::future_error. The
    // handlers below reach it only at the bar's maximum.
    void Release() { done_.set_value(); }

private:
    // The order of these members matters. The future comes from the promise and the gate's
    // callback waits on the future, so both must exist before the gate. Destruction runs the other
    // way and ends the gate first.
    std::promise<void> done_;
    std::future<void> acted_;
    OpenGate gate_;
};

}  // namespace

class AccessibilityTest final : public QObject {
    Q_OBJECT

private slots:
    void outputSetByAToolIsTheFileJoined();
    void totalIsReadAsItsText();
    void deleteBoxKeepsWhatTheJoinTookFromIt_data();
    void deleteBoxKeepsWhatTheJoinTookFromIt();
    void buttonsPressedByAToolWaitForTheJoin_data();
    void buttonsPressedByAToolWaitForTheJoin();
};

void AccessibilityTest::outputSetByAToolIsTheFileJoined()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "first,");
    const QString b = files.Make(QStringLiteral("b.bin"), "second");
    const QString chosen = files.Path(QStringLiteral("chosen by a tool.bin"));
    Program program;
    Drop(program.form, UriList({a, b}));
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
    QVERIFY(accessible);

    // The drop has already put a suggested name, a_CAT.bin, into the edit. Text set through the
    // accessible interface must replace it for the join as well as on screen, which is why the
    // test ends by checking that a_CAT.bin was not made.
    accessible->setText(QAccessible::Value, chosen);
    QCOMPARE(edit.text(), chosen);
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));

    QFile output(chosen);
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.readAll(), QByteArray("first,second"));
    QVERIFY(!QFile::exists(files.Path(QStringLiteral("a_CAT.bin"))));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
}

void AccessibilityTest::totalIsReadAsItsText()
{
    Files files;
    // Five digits show that the total is written without a thousands separator, both in the label
    // and in the name the tool reads.
    const QString a = files.Make(QStringLiteral("a.bin"), QByteArray(13767, 'a'));
    Program program;
    QLabel& label = program.Child<QLabel>("Label1");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&label);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("合計"));

    Drop(program.form, UriList({a}));

    QCOMPARE(label.text(), QStringLiteral("合計 13767"));
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("合計 13767"));
}

void AccessibilityTest::deleteBoxKeepsWhatTheJoinTookFromIt_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("checksumOfWhole");
    QTest::newRow("ticked") << true << false;
    QTest::newRow("unticked") << false << false;
    QTest::newRow("ticked, a checksum of the whole") << true << true;
    QTest::newRow("unticked, a checksum of the whole") << false << true;
}

void AccessibilityTest::deleteBoxKeepsWhatTheJoinTookFromIt()
{
    QFETCH(bool, ticked);
    QFETCH(bool, checksumOfWhole);
    Files files;
    QByteArray whole;
    const QStringList parts = MakeParts(files, QStringLiteral("movie.mkv.%1"), whole);
    // The list has the layout of sha256sum: the digest in hex, two spaces and the name. It names
    // the output, movie.mkv, and not a part, so the join has a whole to check before the parts may
    // go.
    if (checksumOfWhole)
        files.Make(QStringLiteral("SHA256SUMS"),
                   QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex() + "  movie.mkv\n");
    const QString output = files.Path(QStringLiteral("movie.mkv"));
    Program program;
    Drop(program.form, UriList(parts));
    program.Child<QLineEdit>("Edit1").setText(output);
    QCheckBox& box = program.Child<QCheckBox>("CheckBox1");
    box.setChecked(ticked);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(accessible);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    const QString toggle = QAccessibleActionInterface::toggleAction();
    QVERIFY(actions->actionNames().contains(toggle));

    // The last part's step begins, and the join opens that part only once
    // the tool has toggled the box.
    HeldAtOpen held(parts.last());
    if (!held.Gate().Holding())
        QSKIP(held.Gate().SkipReason().c_str());
    QList<bool> shownDuringJoin;
    const QProgressBar& bar = program.Child<QProgressBar>("ProgressBar1");
    connect(&bar, &QProgressBar::valueChanged, this, [&](int position) {
        // With three parts the bar goes 1, 2, 3 and back to 0, so only the step to 3, the last
        // part's, gets past this line. By then the earlier parts have had their steps and the join
        // has long since read the box.
        if (position != bar.maximum())
            return;
        actions->doAction(toggle);
        // Two readings are kept, the widget's own and the one the tool gets, because a toggle
        // refused by one but shown by the other would mislead the user.
        shownDuringJoin << box.isChecked() << bool(accessible->state().checked);
        held.Release();
    });
    // The rows with a checksum end in a message box about the whole. It is modal, so something
    // must answer it for the join to finish.
    ModalAnswerer answerer;
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));

    // Exactly two entries also prove that the handler ran once. Both must still show the state
    // from before the join, although the tool toggled the box in between.
    QCOMPARE(shownDuringJoin, (QList<bool>{ticked, ticked}));
    QFile joined(output);
    QVERIFY(joined.open(QIODevice::ReadOnly));
    QVERIFY(joined.readAll() == whole);
    for (const QString& part : parts)
        QVERIFY2(QFile::exists(part) != ticked, qPrintable(part));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
    QCOMPARE(box.isChecked(), ticked);

    // The join over, the box is the user's again.
    actions->doAction(toggle);
    QCOMPARE(box.isChecked(), !ticked);
    QCOMPARE(bool(accessible->state().checked), !ticked);
}

void AccessibilityTest::buttonsPressedByAToolWaitForTheJoin_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("削除") << QStringLiteral("Button4");
    QTest::newRow("全削除") << QStringLiteral("Button7");
    QTest::newRow("実行") << QStringLiteral("Button1");
}

// A tool's press reaches a button however the window refuses input; the
// rows must still leave one by one as their files are joined.
void AccessibilityTest::buttonsPressedByAToolWaitForTheJoin()
{
    QFETCH(QString, button);
    Files files;
    QByteArray whole;
    const QStringList parts = MakeParts(files, QStringLiteral("s%1.bin"), whole);
    const QString output = files.Path(QStringLiteral("out.bin"));
    Program program;
    Drop(program.form, UriList(parts));
    program.Child<QLineEdit>("Edit1").setText(output);
    // The last source selected, for the buttons that act on the selection.
    program.form.Sources().Select(2);
    // The interface is fetched before the join starts, so the handler can press the button at once
    // while the join is held.
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(&program.Child<QPushButton>(qPrintable(button)));
    QVERIFY(accessible && accessible->actionInterface());

    HeldAtOpen held(parts.last());
    if (!held.Gate().Holding())
        QSKIP(held.Gate().SkipReason().c_str());
    const auto rows = [&program] {
        QStringList names;
        for (std::size_t row = 0; row < program.form.Sources().RowCount(); ++row)
            names << QString::fromStdString(program.form.Sources().Row(row).FileName);
        return names;
    };
    QList<QStringList> rowsAroundPress;
    const QProgressBar& bar = program.Child<QProgressBar>("ProgressBar1");
    connect(&bar, &QProgressBar::valueChanged, this, [&](int position) {
        if (position != bar.maximum())
            return;
        rowsAroundPress << rows();
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // A tool's press clicks as the button is drawn pressed, a moment
        // later.
        QTimer::singleShot(500, this, [&] {
            // The join is still held here, so it cannot have removed a row itself between the two
            // readings. A difference could only come from the press, which is why Release()
            // follows the second reading.
            rowsAroundPress << rows();
            held.Release();
        });
    });
    ModalAnswerer answerer;
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));

    // Two readings mean one press and one delayed look. Equal lists mean that Button4 and Button7
    // removed nothing, and the absence of messages below shows that a second press of Button1
    // caused no complaint.
    QCOMPARE(rowsAroundPress.size(), 2);
    QCOMPARE(rowsAroundPress[1], rowsAroundPress[0]);
    QVERIFY(answerer.messages.isEmpty());
    QFile joined(output);
    QVERIFY(joined.open(QIODevice::ReadOnly));
    QVERIFY(joined.readAll() == whole);
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
