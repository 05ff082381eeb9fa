// The question "実行" asks when the rows' numbers are out of order, as the
// user sees and answers it in the real window.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include "core/messages/Texts.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/text/Texts.h"

using namespace rennox::ui;
using namespace rennox::ui::test;
using rennox::core::kFilesCounted;
using rennox::core::kFollowsEnd;
using rennox::core::kFollowsName;
using rennox::core::kJoinAnyway;
using rennox::core::kNameOpens;
using rennox::core::kOrderDoubted;
using rennox::core::kPartsOf;
using rennox::core::kSplitFilesMixed;

namespace {

// The ways a test can leave the question. The data tables expect a join only for ClickYes; each of
// the others must count as a refusal.
enum class Answer { ClickYes, ClickNo, Escape, CloseBox };

// A copy of what the box showed, taken before it is answered, so that a test can still compare it
// once the box is gone.
struct SeenQuestion {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Information;
    Qt::TextFormat format = Qt::AutoText;
    Qt::WindowModality modality = Qt::NonModal;
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
    QStringList shownLines;
};

// Gives an empty string for a null button, so a box without a default or escape button fails a
// comparison instead of crashing the test.
QString TextOf(const QAbstractButton* button) { return button ? button->text() : QString(); }

// The lines the box shows: its text laid out as its label lays it out, word
// wrapped at the label's width, a paragraph at each line break.
QStringList ShownLines(const QMessageBox& box)
{
    // This is the object name Qt itself gives the label with a message box's text. If it isn't
    // found, the empty list fails the comparison in breaksOnlyBetweenPhrases().
    const auto* const label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return {};
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    QStringList lines;
    for (const QString& paragraph : label->text().split(u'\n')) {
        QTextLayout layout(paragraph, label->font());
        layout.setTextOption(option);
        layout.beginLayout();
        // createLine() returns an invalid line once the paragraph's text is used up, which ends
        // the loop.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line's start and length are read, because setting
            // it decides how much text the line takes.
            line.setLineWidth(label->contentsRect().width());
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return lines;
}

// Answers the first message box as told, records it, and answers any later
// one with its default button.
class QuestionAnswerer final : public QObject {
    Q_OBJECT

public:
    // Construct it before the click that raises the question: that click may not return until the
    // box is answered, and then only this timer, firing inside the box's event loop, can answer
    // it.
    explicit QuestionAnswerer(Answer answer) : answer_(answer)
    {
        connect(&timer_, &QTimer::timeout, this, &QuestionAnswerer::Poll);
        timer_.start(5);
    }

    QList<SeenQuestion> seen;

private:
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box already answered may still be the active one at the next poll and must not be
        // recorded twice. Waiting until it is visible also means its label has been laid out when
        // ShownLines() measures it.
        if (!box || box == answered_.data() || !box->isVisible())
            return;
        // Set before any click, as the click can run events and so bring another poll while this
        // one is still busy. The QPointer becomes null when the box is destroyed, so a later box
        // at the same address isn't taken for this one.
        answered_ = box;
        QStringList buttons;
        for (const QAbstractButton* button : box->buttons())
            buttons.append(button->text());
        // Button order in a box depends on the platform's style. Sorted, the list is the same
        // everywhere, with "いいえ" before "はい", which is the order the tests write it in.
        buttons.sort();
        seen.append({box->windowTitle(), box->text(), box->icon(), box->textFormat(), box->windowModality(), buttons,
                     TextOf(box->defaultButton()), TextOf(box->escapeButton()), ShownLines(*box)});
        // An unexpected further box is recorded, so the check for exactly one question fails, and
        // it is answered as well, so the test doesn't hang waiting for it.
        if (seen.size() > 1) {
            QAbstractButton* const button = box->defaultButton();
            (button ? button : box->buttons().value(0))->click();
            return;
        }
        switch (answer_) {
        case Answer::ClickYes:
        case Answer::ClickNo:
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QString::fromUtf8(answer_ == Answer::ClickYes ? kYes : kNo))
                    QTest::mouseClick(button, Qt::LeftButton);
            }
            break;
        case Answer::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Answer::CloseBox:
            box->close();
            break;
        }
    }

    const Answer answer_;
    QPointer<QMessageBox> answered_;
    QTimer timer_;
};

}  // namespace

// QTest runs each private slot as a test, and one with a matching _data slot once for each row
// that slot adds.
class OrderQuestionTest final : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void twoSplitFiles_data();
    void twoSplitFiles();
    void breaksOnlyBetweenPhrases();
};

void OrderQuestionTest::answers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("joins");
    QTest::newRow("はい") << Answer::ClickYes << true;
    QTest::newRow("いいえ") << Answer::ClickNo << false;
    QTest::newRow("Esc") << Answer::Escape << false;
    QTest::newRow("close box") << Answer::CloseBox << false;
}

void OrderQuestionTest::answers()
{
    QFETCH(Answer, answer);
    QFETCH(bool, joins);
    Files files;
    // The contents show the order of joining: rows 001, 003, 002 give "one,three,two", while
    // sorting by number would give "one,two,three,", which ends in a comma.
    const QStringList sources{files.Make(QStringLiteral("movie.mkv.001"), "one,"),
                              files.Make(QStringLiteral("movie.mkv.003"), "three,"),
                              files.Make(QStringLiteral("movie.mkv.002"), "two")};
    Program program;
    Drop(program.form, UriList(sources));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(3));
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    const QString output = files.Path(QStringLiteral("movie.mkv"));
    // Typing replaces the selection, so whatever the field held after the drop doesn't end up in
    // front of the path.
    edit.selectAll();
    // The spaces around the path must not become part of the output's name, yet a refusal has to
    // leave them in the field exactly as typed.
    QTest::keyClicks(&edit, QStringLiteral("  ") + output + QStringLiteral(" "));

    QuestionAnswerer answerer(answer);
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    // Awaited after a refusal too, so it has to succeed even when no join was started.
    QVERIFY(WaitForJoin(program.form));

    // Checked before first(), which needs a list that isn't empty.
    QCOMPARE(answerer.seen.size(), 1);
    const SeenQuestion& question = answerer.seen.first();
    QCOMPARE(question.title, QStringLiteral("Rennox"));
    // Rows 1, 3, 2 break the sequence twice, at 1 to 3 and at 3 to 2. The text names only the
    // first break: 003 coming after 001.
    QCOMPARE(question.text, QString::fromUtf8(std::string(kOrderDoubted) + "\n" + kNameOpens + "movie.mkv.003"
                                              + kFollowsName + "movie.mkv.001" + kFollowsEnd + "\n" + kJoinAnyway));
    QCOMPARE(question.icon, QMessageBox::NoIcon);
    QCOMPARE(question.format, Qt::PlainText);
    QCOMPARE(question.modality, Qt::ApplicationModal);
    QCOMPARE(question.buttons, (QStringList{QString::fromUtf8(kNo), QString::fromUtf8(kYes)}));
    // "いいえ" is both the default and the escape button, so neither Enter nor Esc can start a join
    // by accident.
    QCOMPARE(question.defaultButton, QString::fromUtf8(kNo));
    QCOMPARE(question.escapeButton, QString::fromUtf8(kNo));

    QFile joined(output);
    if (joins) {
        QVERIFY(joined.open(QIODevice::ReadOnly));
        // "はい" joins the rows as they are listed; it doesn't sort them by number first.
        QCOMPARE(joined.readAll(), QByteArray("one,three,two"));
        QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
        QCOMPARE(edit.text(), QString());
    } else {
        // A refusal leaves everything as it was before the click: no output file, the three rows,
        // the typed text and a progress bar at 0.
        QVERIFY(!joined.exists());
        QCOMPARE(program.form.Sources().RowCount(), std::size_t(3));
        QCOMPARE(edit.text(), QStringLiteral("  ") + output + QStringLiteral(" "));
        QCOMPARE(program.Child<QProgressBar>("ProgressBar1").value(), 0);
    }
    // Deletion isn't ticked here, so the sources have to survive a join as well as a refusal.
    for (const QString& source : sources)
        QVERIFY(QFile::exists(source));
}

void OrderQuestionTest::twoSplitFiles_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("joins");
    QTest::newRow("はい") << Answer::ClickYes << true;
    QTest::newRow("いいえ") << Answer::ClickNo << false;
    QTest::newRow("Esc") << Answer::Escape << false;
}

// A second split file dropped while the first is listed joins the same
// list; "実行" with deletion ticked then asks, naming both, and only "はい"
// joins and deletes them.
void OrderQuestionTest::twoSplitFiles()
{
    QFETCH(Answer, answer);
    QFETCH(bool, joins);
    Files files;
    const QStringList movie{files.Make(QStringLiteral("movie.mkv.001"), "m1,"),
                            files.Make(QStringLiteral("movie.mkv.002"), "m2,"),
                            files.Make(QStringLiteral("movie.mkv.003"), "m3,")};
    const QStringList other{files.Make(QStringLiteral("other.avi.001"), "o1,"),
                            files.Make(QStringLiteral("other.avi.002"), "o2")};
    Program program;
    Drop(program.form, UriList(movie));
    Drop(program.form, UriList(other));
    // The second drop adds its 2 rows to the 3 already there rather than replacing them.
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(5));
    program.Child<QCheckBox>("CheckBox1").setChecked(true);
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    const QString output = files.Path(QStringLiteral("joined.bin"));
    edit.selectAll();
    QTest::keyClicks(&edit, output);

    QuestionAnswerer answerer(answer);
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));

    QCOMPARE(answerer.seen.size(), 1);
    const SeenQuestion& question = answerer.seen.first();
    // Within each group the numbers run without a gap, so the question is about the mixture: it
    // names each file without its number and with its count of parts, 3 for movie.mkv and 2 for
    // other.avi.
    QCOMPARE(question.text, QString::fromUtf8(std::string(kSplitFilesMixed) + "\n" + kNameOpens + "movie.mkv" + kPartsOf
                                              + "3" + kFilesCounted + "\n" + kNameOpens + "other.avi" + kPartsOf + "2"
                                              + kFilesCounted + "\n" + kJoinAnyway));
    QCOMPARE(question.buttons, (QStringList{QString::fromUtf8(kNo), QString::fromUtf8(kYes)}));
    QCOMPARE(question.defaultButton, QString::fromUtf8(kNo));
    QCOMPARE(question.escapeButton, QString::fromUtf8(kNo));

    QFile joined(output);
    if (joins) {
        QVERIFY(joined.open(QIODevice::ReadOnly));
        QCOMPARE(joined.readAll(), QByteArray("m1,m2,m3,o1,o2"));
        QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
    } else {
        QVERIFY(!joined.exists());
        QCOMPARE(program.form.Sources().RowCount(), std::size_t(5));
    }
    // With deletion ticked all five sources are gone after "はい", and all five are still there
    // after any other answer.
    for (const QString& source : movie + other)
        QCOMPARE(QFile::exists(source), !joins);
}

// Run at QT_SCALE_FACTOR=2, where the screen has half the room: the box
// still ends each line where a phrase ends, and nowhere else.
void OrderQuestionTest::breaksOnlyBetweenPhrases()
{
    // Qt reads the variable when the application object is created, before any test runs, so the
    // test can't set it itself and fails in a run started without it.
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2"));
    Files files;
    const QStringList sources{files.Make(QStringLiteral("movie.mkv.001"), "one,"),
                              files.Make(QStringLiteral("movie.mkv.003"), "three,"),
                              files.Make(QStringLiteral("movie.mkv.002"), "two")};
    Program program;
    Drop(program.form, UriList(sources));
    program.Child<QLineEdit>("Edit1").setText(files.Path(QStringLiteral("movie.mkv")));

    QuestionAnswerer answerer(Answer::ClickNo);
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));

    QCOMPARE(answerer.seen.size(), 1);
    // Each entry is one line as laid out, so a break inside a phrase changes the list and fails
    // the comparison, as does a phrase running on into the next.
    QCOMPARE(
        answerer.seen.first().shownLines,
        (QStringList{QStringLiteral("結合元ファイルが番号の順に並んでいないか、"),
                     QStringLiteral("番号が抜けています。"), QStringLiteral("「movie.mkv.003」が"),
                     QStringLiteral("「movie.mkv.001」の次にあります"), QStringLiteral("このまま結合しますか？")}));
}

// QTEST_MAIN creates the application object the widgets need. The moc output is included below
// because the Q_OBJECT classes are defined in this .cpp file.
QTEST_MAIN(OrderQuestionTest)
#include "OrderQuestionTest.moc"
