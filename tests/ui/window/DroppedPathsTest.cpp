// Reading a text/uri-list from a file manager into exact path bytes.
#include <QtTest>

#include "ui/window/DroppedPaths.h"

using rennox::ui::DroppedEntry;
using rennox::ui::ParseUriList;
using rennox::ui::ParseUris;

// Two ways in are covered: ParseUriList splits the text of a whole list, while ParseUris takes
// URIs that are already apart. Both give one entry per URI, in order. A local entry carries the
// decoded path bytes; another one carries the URI as text, for a message to show.
class DroppedPathsTest final : public QObject {
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void orderAndComments();
    void urisGivenOneByOne_data();
    void urisGivenOneByOne();
};

void DroppedPathsTest::entries_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("local");
    QTest::newRow("plain") << QByteArray("file:///home/u/a.txt") << QByteArray("/home/u/a.txt") << true;
    QTest::newRow("blank") << QByteArray("file:///home/u/a%20b.txt") << QByteArray("/home/u/a b.txt") << true;
    QTest::newRow("utf-8") << QByteArray("file:///tmp/%E8%A1%A8.txt") << QByteArray("/tmp/表.txt") << true;
    // The second byte, 5C, is a backslash in ASCII. The path must keep both bytes as they are,
    // neither converted to UTF-8 nor read as a separator.
    QTest::newRow("shift_jis bytes") << QByteArray("file:///tmp/%95%5C.txt") << QByteArray("/tmp/\x95\x5c.txt") << true;
    QTest::newRow("localhost") << QByteArray("file://localhost/etc/hosts") << QByteArray("/etc/hosts") << true;
    QTest::newRow("one slash") << QByteArray("file:/etc/hosts") << QByteArray("/etc/hosts") << true;
    QTest::newRow("upper-case scheme") << QByteArray("FILE:///etc/hosts") << QByteArray("/etc/hosts") << true;
    QTest::newRow("encoded hash") << QByteArray("file:///tmp/a%23b") << QByteArray("/tmp/a#b") << true;
    // A bare # starts a fragment, which is cut off, while %23 in the row above is a # in the
    // file's name and stays.
    QTest::newRow("fragment") << QByteArray("file:///tmp/a#frag") << QByteArray("/tmp/a") << true;
    QTest::newRow("other host") << QByteArray("file://server/share/a") << QByteArray("file://server/share/a") << false;
    QTest::newRow("web") << QByteArray("https://example.org/a.bin") << QByteArray("https://example.org/a.bin") << false;
    QTest::newRow("trash") << QByteArray("trash:///a.txt") << QByteArray("trash:///a.txt") << false;
    // Decoded, the path would end at the NUL for system calls, and /etc/hosts would be opened
    // under another name. The entry therefore stays undecoded and is not local.
    QTest::newRow("encoded NUL") << QByteArray("file:///etc/hosts%00.bin") << QByteArray("file:///etc/hosts%00.bin")
                                 << false;
}

void DroppedPathsTest::entries()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, text);
    QFETCH(bool, local);
    const std::vector<DroppedEntry> entries = ParseUriList(uri + "\r\n");
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(entries[0].text), text);
    QCOMPARE(entries[0].local, local);
}

void DroppedPathsTest::orderAndComments()
{
    const std::vector<DroppedEntry> entries =
        ParseUriList("# from a file manager\r\nfile:///c\r\n\r\nfile:///a\nfile:///b");
    QCOMPARE(entries.size(), std::size_t(3));
    QCOMPARE(entries[0].text, std::string("/c"));
    QCOMPARE(entries[1].text, std::string("/a"));
    QCOMPARE(entries[2].text, std::string("/b"));
}

void DroppedPathsTest::urisGivenOneByOne_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("local");
    QTest::newRow("plain") << QByteArray("file:///tmp/a") << QByteArray("/tmp/a") << true;
    QTest::newRow("blanks around it") << QByteArray(" file:///tmp/a\t") << QByteArray("/tmp/a") << true;
    // A line break inside one URI must not make two entries of it. It is shown as %0A and the
    // whole is not local, so the second path is not taken for a dropped file.
    QTest::newRow("LF") << QByteArray("file:///tmp/a\nfile:///etc/shadow")
                        << QByteArray("file:///tmp/a%0Afile:///etc/shadow") << false;
    QTest::newRow("CR LF") << QByteArray("file:///tmp/a\r\nfile:///etc/shadow")
                           << QByteArray("file:///tmp/a%0D%0Afile:///etc/shadow") << false;
    QTest::newRow("CR") << QByteArray("file:///tmp/a\rfile:///etc/shadow")
                        << QByteArray("file:///tmp/a%0Dfile:///etc/shadow") << false;
    // Blanks and tabs around a URI are trimmed, as above, but a line break at its end is not.
    QTest::newRow("LF at the end") << QByteArray("file:///tmp/a\n") << QByteArray("file:///tmp/a%0A") << false;
    // The length is given because the constructor would otherwise stop at the NUL: 18 bytes before
    // it, the NUL itself and 4 after it make 23.
    QTest::newRow("NUL") << QByteArray("file:///etc/shadow\0.bin", 23) << QByteArray("file:///etc/shadow%00.bin")
                         << false;
    QTest::newRow("web address with LF") << QByteArray("https://example.org/\nfile:///etc/shadow")
                                         << QByteArray("https://example.org/%0Afile:///etc/shadow") << false;
}

void DroppedPathsTest::urisGivenOneByOne()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, text);
    QFETCH(bool, local);
    // The neighbours show that an odd URI in the middle neither adds an entry nor swallows the
    // next one: there must be three, with the outer two intact.
    const std::vector<DroppedEntry> entries = ParseUris({"file:///before", uri, "file:///after"});
    QCOMPARE(entries.size(), std::size_t(3));
    QCOMPARE(entries[0].text, std::string("/before"));
    QCOMPARE(QByteArray::fromStdString(entries[1].text), text);
    QCOMPARE(entries[1].local, local);
    QCOMPARE(entries[2].text, std::string("/after"));
}

QTEST_MAIN(DroppedPathsTest)
#include "DroppedPathsTest.moc"
