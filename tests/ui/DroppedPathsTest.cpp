// Reading a text/uri-list from a file manager into exact path bytes.
#include <QtTest>

#include "ui/DroppedPaths.h"

using rennox::ui::DroppedEntry;
using rennox::ui::ParseUriList;

// Feeds uri-lists to ParseUriList and compares the entries it returns, with no window involved.
// The table in entries_data() gives one URI per row, the path or text expected from it and whether
// it counts as local, and entries() runs once per row. orderAndComments() covers what needs
// several lines at once: order, comments, blank lines and line ends.
class DroppedPathsTest final : public QObject {
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void orderAndComments();
};

void DroppedPathsTest::entries_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("local");
    QTest::newRow("plain") << QByteArray("file:///home/u/a.txt") << QByteArray("/home/u/a.txt") << true;
    QTest::newRow("blank") << QByteArray("file:///home/u/a%20b.txt") << QByteArray("/home/u/a b.txt") << true;
    QTest::newRow("utf-8") << QByteArray("file:///tmp/%E8%A1%A8.txt") << QByteArray("/tmp/表.txt") << true;
    // The bytes 95 5C are not valid UTF-8, so a decode through QString would lose the first of
    // them. The entry must hold both as they are.
    QTest::newRow("shift_jis bytes") << QByteArray("file:///tmp/%95%5C.txt") << QByteArray("/tmp/\x95\x5c.txt") << true;
    QTest::newRow("localhost") << QByteArray("file://localhost/etc/hosts") << QByteArray("/etc/hosts") << true;
    QTest::newRow("one slash") << QByteArray("file:/etc/hosts") << QByteArray("/etc/hosts") << true;
    QTest::newRow("upper-case scheme") << QByteArray("FILE:///etc/hosts") << QByteArray("/etc/hosts") << true;
    QTest::newRow("encoded hash") << QByteArray("file:///tmp/a%23b") << QByteArray("/tmp/a#b") << true;
    // A bare # starts the fragment, which is dropped, while %23 in the row above is a # in the
    // file name.
    QTest::newRow("fragment") << QByteArray("file:///tmp/a#frag") << QByteArray("/tmp/a") << true;
    // An entry that is not local keeps its whole URI as text, so a message can quote what was
    // dropped.
    QTest::newRow("other host") << QByteArray("file://server/share/a") << QByteArray("file://server/share/a") << false;
    QTest::newRow("web") << QByteArray("https://example.org/a.bin") << QByteArray("https://example.org/a.bin") << false;
    QTest::newRow("trash") << QByteArray("trash:///a.txt") << QByteArray("trash:///a.txt") << false;
}

void DroppedPathsTest::entries()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, text);
    QFETCH(bool, local);
    // The table holds bare URIs; the line end that a uri-list uses is added here.
    const std::vector<DroppedEntry> entries = ParseUriList(uri + "\r\n");
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(entries[0].text), text);
    QCOMPARE(entries[0].local, local);
}

void DroppedPathsTest::orderAndComments()
{
    // Takes in a comment, an empty line, a line ended by \n alone and a last line with no end. The
    // order c, a, b would show up any sorting.
    const std::vector<DroppedEntry> entries =
        ParseUriList("# from a file manager\r\nfile:///c\r\n\r\nfile:///a\nfile:///b");
    QCOMPARE(entries.size(), std::size_t(3));
    QCOMPARE(entries[0].text, std::string("/c"));
    QCOMPARE(entries[1].text, std::string("/a"));
    QCOMPARE(entries[2].text, std::string("/b"));
}

QTEST_MAIN(DroppedPathsTest)
#include "DroppedPathsTest.moc"
