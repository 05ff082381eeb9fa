// On a real X server (a virtual one started for the test): the close box,
// that is the window manager's WM_DELETE_WINDOW, pressed while a join of a
// large file runs, is refused, and the window is still there after the join.
#include <QCloseEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>
#include <X11/Xlib.h>
#include <cstdlib>
#include <unistd.h>

#include "tests/ui/UiTestSupport.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

namespace {

// Sends what a window manager sends when the user presses the close box.
void PressCloseBox(WId window)
{
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, Window(window), False, NoEventMask, &event);
    XCloseDisplay(display);
}

// A source of `size` bytes that takes no room until it is copied.
QString SparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return path;
}

}  // namespace

class CloseDuringJoinTest final : public QObject {
    Q_OBJECT

private slots:
    void closeBoxDuringAJoinIsRefused();
};

void CloseDuringJoinTest::closeBoxDuringAJoinIsRefused()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        QSKIP("needs an X server; xvfb-run (Debian package xvfb) starts one for this test");
    Files files;
    Program program;
    CloseRequests requests(program.form);

    // Larger sources until the close lands while the join still runs.
    for (qint64 size = qint64{256} << 20; size <= qint64{4} << 30 && requests.duringJoin == 0; size *= 2) {
        const QString source = SparseFile(files.Path(QStringLiteral("large.bin")), size);
        QVERIFY(!source.isEmpty());
        Drop(program.form, UriList({source}));
        const QString output = program.Child<QLineEdit>("Edit1").text();

        QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
        QVERIFY(program.form.Joining());
        PressCloseBox(program.form.winId());
        QVERIFY(WaitForJoin(program.form));
        // A close held back until the join ended would be carried out now.
        QTest::qWait(300);

        QVERIFY(program.form.isVisible());
        QCOMPARE(requests.afterJoin, 0);
        QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
        QCOMPARE(QFileInfo(output).size(), size);
        QFile::remove(output);
    }
    QVERIFY2(requests.duringJoin > 0, "every join ended before its close request arrived");
}

int main(int argc, char* argv[])
{
    // The test starts itself again on a virtual X server of its own.
    if (qEnvironmentVariableIsEmpty("RENNOX_ON_XVFB")) {
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (!xvfbRun.isEmpty()) {
            ::setenv("RENNOX_ON_XVFB", "1", 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            std::vector<const char*> args{"xvfb-run", "-a", "-s", "-screen 0 800x600x24", argv[0]};
            for (int i = 1; i < argc; ++i)
                args.push_back(argv[i]);
            args.push_back(nullptr);
            const QByteArray program = xvfbRun.toLocal8Bit();
            ::execv(program.constData(), const_cast<char* const*>(args.data()));
        }
    }
    QApplication app(argc, argv);
    CloseDuringJoinTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CloseDuringJoinTest.moc"
