// Pictures of the windows as they look, written next to the build for people
// to look at: the main window empty and with three rows, and the About box.
#include <QDir>
#include <QTreeView>
#include <QtTest>

#include "tests/ui/UiTestSupport.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

namespace {

// Falls back to the current directory when the variable isn't set. The folder is created first
// because saving a picture doesn't create missing directories.
QString ScreenshotPath(const QString& name)
{
    const QString root = qEnvironmentVariable("RENNOX_TEST_BINARY_DIR", QDir::currentPath());
    QDir(root).mkpath(QStringLiteral("screenshots"));
    return QDir(root).filePath(QStringLiteral("screenshots/") + name);
}

// A failed check here returns only from this helper; the calling test is marked as failed but goes
// on.
void Save(QWidget& window, const QString& name)
{
    const QPixmap picture = window.grab();
    QVERIFY(!picture.isNull());
    // The picture is measured in device pixels and the window in logical ones, so this holds only
    // at a scale factor of 1.
    QCOMPARE(picture.size(), window.size());
    const QString path = ScreenshotPath(name);
    QVERIFY2(picture.save(path, "PNG"), qPrintable(path));
    qInfo("%s", qPrintable(path));
}

}  // namespace

class ScreenshotsTest final : public QObject {
    Q_OBJECT

private slots:
    void mainWindowEmpty();
    void mainWindowWithThreeRows();
    void aboutBox();
};

void ScreenshotsTest::mainWindowEmpty()
{
    Program program;
    Save(program.form, QStringLiteral("main-empty.png"));
}

void ScreenshotsTest::mainWindowWithThreeRows()
{
    Files files;
    const QString first = files.Make(QStringLiteral("video.mpg.001"), QByteArray(1457664, 'a'));
    // The long path shows how a row looks when its text needs far more room than its neighbours'.
    const QString second =
        files.Make(QStringLiteral("ダウンロード/2026年12月/取材映像のバックアップ/第二部の素材/video.mpg.002"),
                   QByteArray(1457664, 'b'));
    const QString third = files.Make(QStringLiteral("video.mpg.003"), QByteArray(402113, 'c'));
    Program program;
    Drop(program.form, UriList({first, second, third}));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(3));
    // Lets pending layout and paint events run before the picture is taken.
    QTest::qWait(20);
    Save(program.form, QStringLiteral("main-three-rows.png"));
}

void ScreenshotsTest::aboutBox()
{
    Program program;
    // Set up before the trigger, which may not return while the box is open. The picture has to be
    // taken before the box is closed.
    ModalAnswerer answerer([](QWidget& window) {
        Save(window, QStringLiteral("about.png"));
        window.close();
    });
    program.form.findChild<QAction*>(QStringLiteral("About1"))->trigger();
    QCOMPARE(answerer.otherWindows, 1);
}

QTEST_MAIN(ScreenshotsTest)
#include "ScreenshotsTest.moc"
