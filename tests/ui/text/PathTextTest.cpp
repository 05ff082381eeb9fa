// Path bytes through an editable text and back, and as text that is only shown.
#include <QtTest>

#include "ui/text/PathText.h"

using rennox::ui::PathBytes;
using rennox::ui::PathText;
using rennox::ui::ShownText;

// Checks that PathText() and PathBytes() undo each other for any bytes in the table, valid UTF-8
// or not. A byte that doesn't decode becomes the lone surrogate 0xDC00 plus its value, which
// PathBytes() can turn back. ShownText() puts a replacement character there instead, so its result
// cannot be turned back into the path.
class PathTextTest final : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void typedTextIsItsUtf8();
    void shownTextMarksWhatIsNotUtf8();
};

void PathTextTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("/tmp/a b.txt") << QStringLiteral("/tmp/a b.txt");
    QTest::newRow("utf-8") << QByteArray("/作業/予定表.txt") << QStringLiteral("/作業/予定表.txt");
    QTest::newRow("four bytes") << QByteArray("/\xf0\x9f\x93\x81") << QString::fromUtf8("/\xf0\x9f\x93\x81");
    // 0x95 becomes U+DC95, while 0x5C is plain ASCII and stays a backslash.
    QTest::newRow("shift_jis") << QByteArray("/tmp/\x95\x5c\x8e\xa6.txt")
                               << QStringLiteral("/tmp/") + QChar(0xDC95) + QStringLiteral("\\") + QChar(0xDC8E)
                                      + QChar(0xDCA6) + QStringLiteral(".txt");
    // 0xE8 announces three bytes but only two follow in all, so each is escaped singly.
    QTest::newRow("cut sequence") << QByteArray("a\xe8\xa1") << QStringLiteral("a") + QChar(0xDCE8) + QChar(0xDCA1);
    // Decoded leniently, this would be a second spelling of "/".
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QString(QChar(0xDCC0)) + QChar(0xDCAF);
    // Decoded, these bytes would give U+DC80, the escape of the single byte 0x80, and the way back
    // would be ambiguous.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80")
                                       << QString(QChar(0xDCED)) + QChar(0xDCB2) + QChar(0xDC80);
    // The literal is split because "b" would otherwise be read as another hex digit.
    QTest::newRow("byte order mark") << QByteArray("/a\xef\xbb\xbf"
                                                   "b")
                                     << QStringLiteral("/a") + QChar(0xFEFF) + QStringLiteral("b");
    QTest::newRow("empty") << QByteArray() << QString();
}

void PathTextTest::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString text = PathText(bytes.toStdString());
    QCOMPARE(text, shown);
    QCOMPARE(QByteArray::fromStdString(PathBytes(text)), bytes);
}

void PathTextTest::typedTextIsItsUtf8()
{
    const QString typed = QStringLiteral("/ｻｲｽﾞ/ア") + QChar(0xD800);  // a stray surrogate of no byte
    // U+D800 lies outside the escapes, so it is written as U+FFFD in UTF-8.
    QCOMPARE(QByteArray::fromStdString(PathBytes(typed)), QStringLiteral("/ｻｲｽﾞ/ア").toUtf8() + "\xef\xbf\xbd");
}

void PathTextTest::shownTextMarksWhatIsNotUtf8()
{
    const QChar unreadable = QChar::ReplacementCharacter;
    QCOMPARE(ShownText("/作業/\x95\x5c.txt"), QStringLiteral("/作業/") + unreadable + QStringLiteral("\\.txt"));
    QCOMPARE(ShownText("a\xe8\xa1"), QStringLiteral("a") + unreadable + unreadable);
}

QTEST_MAIN(PathTextTest)
#include "PathTextTest.moc"
