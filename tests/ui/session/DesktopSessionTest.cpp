// On a session bus of its own (the test starts itself under dbus-run-session),
// with a notification service and a dock of the test's on that bus: a long
// join that ends while the user is in another window brings one
// notification, its summary the join's outcome, and any other join none;
// and the launcher shows every join's progress by the bytes written, in
// steps a dock can follow.
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <unistd.h>

#include "core/messages/Texts.h"
#include "tests/support/OpenGate.h"
#include "tests/support/Par2Tool.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/join/JoinNotifier.h"
#include "ui/text/PathText.h"
#include "ui/text/Texts.h"

using namespace rennox::ui;
using namespace rennox::ui::test;
using rennox::testing::OpenGate;
using rennox::testing::Par2Installed;
using rennox::testing::RunIn;

namespace {

const QString AppId = QStringLiteral("org.example.Rennox");

// What a notification service heard of one notification.
struct Notification {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// The desktop's notification service, as far as a program that only sends
// uses it.
class NotificationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<Notification> heard;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        heard.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        return uint(heard.size());
    }
};

// A dock: every launcher entry update sent on the bus.
class Dock final : public QObject {
    Q_OBJECT

public:
    struct Update {
        QString app;
        double progress = -1;
        bool visible = false;
    };
    QList<Update> heard;

public slots:
    void Heard(const QString& app, const QVariantMap& properties)
    {
        heard.append({app, properties.value(QStringLiteral("progress"), -1.0).toDouble(),
                      properties.value(QStringLiteral("progress-visible")).toBool()});
    }
};

constexpr std::chrono::milliseconds LongJoin{300};

// Where the gate's thread waits for the test.
class Barrier final {
public:
    Barrier() = default;
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    void Wait() const { open_.wait(false); }
    void Open()
    {
        open_ = true;
        open_.notify_all();
    }

private:
    std::atomic<bool> open_ = false;
};

}  // namespace

class DesktopSessionTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void notifiesOnlyOfALongJoinThatEndsUnseen_data();
    void notifiesOnlyOfALongJoinThatEndsUnseen();
    void aRebuildShowsOnTheBarAndInTheNotification();
    void launcherShowsProgressInAtMostAHundredSteps_data();
    void launcherShowsProgressInAtMostAHundredSteps();
    void launcherCountsBytesNotSteps_data();
    void launcherCountsBytesNotSteps();

private:
    // Once this returns, every message the program sent so far has reached
    // the test's service and dock.
    void Settle();

    QDBusConnection desktop_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
    NotificationService notifications_;
    Dock dock_;
};

void DesktopSessionTest::initTestCase()
{
    QVERIFY2(desktop_.isConnected(), "no session bus: run the test as it is built, it starts one for itself");
    QVERIFY(desktop_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications_,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(desktop_.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(desktop_.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update"), &dock_, SLOT(Heard(QString, QVariantMap))));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void DesktopSessionTest::Settle()
{
    // The bus keeps one sender's messages in order, and the answer to a ping
    // leaves the service's connection after everything before it was taken.
    const QDBusMessage pong = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(desktop_.baseService(), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    QCOMPARE(pong.type(), QDBusMessage::ReplyMessage);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void DesktopSessionTest::notifiesOnlyOfALongJoinThatEndsUnseen_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<bool>("opens");
    // The sources' folder's SHA256SUMS, if any.
    QTest::addColumn<QByteArray>("sums");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");

    const QString done = QString::fromUtf8(kJoinFinished);
    const QString stopped = QString::fromUtf8(kJoinStopped);
    const QString differs = QString::fromUtf8(rennox::core::kWholeDiffers);
    const QByteArray joinedSum = "  out.bin\n";
    const QByteArray right = QCryptographicHash::hash("first,second", QCryptographicHash::Sha256).toHex();
    const QByteArray wrong = QByteArray(64, '0');
    QTest::newRow("short, in another window")
        << false << false << true << QByteArray() << QByteArray("out.bin") << QString() << QString();
    QTest::newRow("long, in the window") << true << true << true << QByteArray() << QByteArray("out.bin") << QString()
                                         << QString();
    QTest::newRow("long, in another window")
        << true << false << true << QByteArray() << QByteArray("out.bin") << done << QStringLiteral("out.bin");
    QTest::newRow("long, stopped, in another window")
        << true << false << false << QByteArray() << QByteArray("out.bin") << stopped << QStringLiteral("out.bin");
    QTest::newRow("long, name not UTF-8") << true << false << true << QByteArray() << QByteArray("\xff-結合.bin")
                                          << done << QStringLiteral("\uFFFD-結合.bin");
    QTest::newRow("long, the whole matches its checksum")
        << true << false << true << right + joinedSum << QByteArray("out.bin") << done << QStringLiteral("out.bin");
    QTest::newRow("long, the whole differs from its checksum")
        << true << false << true << wrong + joinedSum << QByteArray("out.bin") << differs << QStringLiteral("out.bin");
}

void DesktopSessionTest::notifiesOnlyOfALongJoinThatEndsUnseen()
{
    QFETCH(bool, held);
    QFETCH(bool, windowActive);
    QFETCH(bool, opens);
    QFETCH(QByteArray, sums);
    QFETCH(QByteArray, output);
    QFETCH(QString, summary);
    QFETCH(QString, body);

    Files files;
    const QString first = files.Make(QStringLiteral("a"), "first,");
    if (!sums.isEmpty())
        files.Make(QStringLiteral("SHA256SUMS"), sums);
    Program program;
    Drop(program.form, UriList({first, files.Make(QStringLiteral("b"), "second")}));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(2));
    const QByteArray outputPath = QFile::encodeName(files.Path(QString())) + '/' + output;
    program.Child<QLineEdit>("Edit1").setText(PathText(outputPath.toStdString()));

    QWidget elsewhere;
    QWidget& active = windowActive ? static_cast<QWidget&>(program.form) : elsewhere;
    elsewhere.show();
    active.activateWindow();
    QTRY_VERIFY(active.isActiveWindow());

    // The window's own notifier waits ten seconds; this one hears the same
    // join after a little while, which the first source's open outlasts.
    std::unique_ptr<JoinNotifier> notifier;
    std::unique_ptr<OpenGate> gate;
    if (held) {
        gate = std::make_unique<OpenGate>(first.toStdString(), [opens](int earlier) {
            if (earlier == 0)
                std::this_thread::sleep_for(2 * LongJoin);
            return opens;
        });
        if (!gate->Holding())
            QSKIP(gate->SkipReason().c_str());
        notifier = std::make_unique<JoinNotifier>(program.form, program.form.JoinPanel(), LongJoin);
    }

    notifications_.heard.clear();
    ModalAnswerer answerer;
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));
    // The join's own message says what the checksum found.
    QCOMPARE(answerer.messages.size(), opens && sums.isEmpty() ? 0 : 1);
    // Read and removed by its bytes: Qt's file names are text.
    std::ifstream joined(outputPath.toStdString(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(joined), {}};
    ::unlink(outputPath.constData());
    if (opens)
        QCOMPARE(bytes, std::string("first,second"));
    Settle();

    if (summary.isEmpty()) {
        QCOMPARE(notifications_.heard.size(), 0);
        return;
    }
    QCOMPARE(notifications_.heard.size(), 1);
    const Notification& heard = notifications_.heard.first();
    QCOMPARE(heard.appName, QStringLiteral("Rennox"));
    QCOMPARE(heard.replacesId, 0U);
    QCOMPARE(heard.appIcon, AppId);
    QCOMPARE(heard.summary, summary);
    QCOMPARE(heard.body, body);
    QCOMPARE(heard.actions, QStringList());
    QCOMPARE(heard.hints, (QVariantMap{{QStringLiteral("desktop-entry"), AppId}}));
    QCOMPARE(heard.expireTimeout, -1);
}

// A part mended from PAR 2.0 recovery data: the bar counts the rebuild and
// names the part meanwhile, then shows the steps again; the notification's
// summary says the output was rebuilt.
void DesktopSessionTest::aRebuildShowsOnTheBarAndInTheNotification()
{
    if (!Par2Installed())
        QSKIP("par2 is not installed (Debian package par2)");
    Files files;
    QByteArray original;
    QStringList parts;
    for (int part = 1; part <= 2; ++part) {
        QByteArray bytes(70000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + part * 131 + i / 97) & 0xff);
        original += bytes;
        parts << files.Make(QStringLiteral("m.bin.00%1").arg(part), bytes);
    }
    const std::string folder = QFile::encodeName(files.Path(QString())).toStdString();
    QCOMPARE(RunIn(folder, "par2 create -q -q -s4096 -c8 m.bin.par2 m.bin.001 m.bin.002").exitCode, 0);
    {
        std::fstream damaged(QFile::encodeName(parts[1]).toStdString(),
                             std::ios::binary | std::ios::in | std::ios::out);
        damaged.seekp(30000);
        damaged.put('!');
    }
    Program program;
    Drop(program.form, UriList(parts));
    const QByteArray outputPath = QFile::encodeName(files.Path(QStringLiteral("m.bin")));
    program.Child<QLineEdit>("Edit1").setText(PathText(outputPath.toStdString()));
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QTRY_VERIFY(elsewhere.isActiveWindow());
    // Held up as the first part opens, so that the join counts as long.
    OpenGate gate(parts[0].toStdString(), [](int earlier) {
        if (earlier == 0)
            std::this_thread::sleep_for(2 * LongJoin);
        return true;
    });
    if (!gate.Holding())
        QSKIP(gate.SkipReason().c_str());
    JoinNotifier notifier(program.form, program.form.JoinPanel(), LongJoin);
    auto& bar = program.Child<QProgressBar>("ProgressBar1");
    QStringList shown;
    connect(&bar, &QProgressBar::valueChanged, &bar, [&bar, &shown] { shown << bar.text(); });

    notifications_.heard.clear();
    ModalAnswerer answerer;
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));
    Settle();

    std::ifstream joined(outputPath.toStdString(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(joined), {}};
    QCOMPARE(bytes, original.toStdString());
    QCOMPARE(answerer.messages.size(), 1);
    QVERIFY(answerer.messages.first().text.startsWith(QString::fromUtf8(rennox::core::kPar2Rebuilt)));
    const QString rebuilding = QString::fromUtf8(kRebuildingParts) + QStringLiteral("m.bin.002 100%");
    QVERIFY2(shown.contains(rebuilding), qPrintable(shown.join(QLatin1Char('|'))));
    QCOMPARE(bar.format(), QStringLiteral("%p%"));
    QCOMPARE(notifications_.heard.size(), 1);
    QCOMPARE(notifications_.heard.first().summary, QString::fromUtf8(rennox::core::kPar2Rebuilt));
    QCOMPARE(notifications_.heard.first().body, QStringLiteral("m.bin"));
}

void DesktopSessionTest::launcherShowsProgressInAtMostAHundredSteps_data()
{
    QTest::addColumn<int>("sources");
    QTest::newRow("three sources") << 3;
    QTest::newRow("a thousand sources") << 1000;
}

void DesktopSessionTest::launcherShowsProgressInAtMostAHundredSteps()
{
    QFETCH(int, sources);
    Files files;
    QStringList paths;
    for (int source = 0; source < sources; ++source)
        paths << files.Make(QStringLiteral("source%1").arg(source, 4, 10, QLatin1Char('0')), "x");
    Program program;
    Drop(program.form, UriList(paths));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(sources));

    dock_.heard.clear();
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));
    Settle();

    const QList<Dock::Update>& heard = dock_.heard;
    QVERIFY(heard.size() >= 2);
    QVERIFY2(heard.size() <= 102, qPrintable(QString::number(heard.size())));
    for (int update = 0; update < heard.size(); ++update) {
        QCOMPARE(heard[update].app, QStringLiteral("application://org.example.Rennox.desktop"));
        QCOMPARE(heard[update].visible, update + 1 < heard.size());
        QVERIFY(heard[update].progress >= 0 && heard[update].progress <= 1);
        if (update > 0)
            QVERIFY(heard[update].progress >= heard[update - 1].progress);
    }
    QCOMPARE(heard.first().progress, 0.0);
    QCOMPARE(heard[heard.size() - 2].progress, 1.0);
}

void DesktopSessionTest::launcherCountsBytesNotSteps_data()
{
    // The first part holds nine tenths of the bytes; the join is held up
    // while it opens one of the parts, and the dock looked at meanwhile.
    QTest::addColumn<int>("heldPart");
    QTest::addColumn<double>("shown");
    QTest::newRow("before the large first part") << 0 << 0.0;
    QTest::newRow("before the small second part") << 1 << 0.9;
}

void DesktopSessionTest::launcherCountsBytesNotSteps()
{
    QFETCH(int, heldPart);
    QFETCH(double, shown);
    Files files;
    const QStringList parts{files.Make(QStringLiteral("movie.mkv.001"), QByteArray(9'000'000, 'a')),
                            files.Make(QStringLiteral("movie.mkv.002"), QByteArray(1'000'000, 'b'))};
    Program program;
    Drop(program.form, UriList(parts));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(2));

    std::atomic<bool> held = false;
    Barrier barrier;
    const OpenGate gate(parts[heldPart].toStdString(), [&](int earlier) {
        if (earlier == 0) {
            held = true;
            barrier.Wait();
        }
        return true;
    });
    if (!gate.Holding())
        QSKIP(gate.SkipReason().c_str());
    // However the case ends: the gate cannot go while its thread waits.
    const auto openAtEnd = qScopeGuard([&barrier] { barrier.Open(); });

    dock_.heard.clear();
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(held, 60'000);
    // Everything the join posted before the open reaches the dock.
    QCoreApplication::sendPostedEvents();
    Settle();
    QVERIFY(!dock_.heard.isEmpty());
    for (const Dock::Update& update : dock_.heard)
        QVERIFY2(update.visible && update.progress <= shown, qPrintable(QString::number(update.progress)));
    QCOMPARE(dock_.heard.last().progress, shown);

    barrier.Open();
    QVERIFY(WaitForJoin(program.form));
    Settle();
    const QList<Dock::Update>& heard = dock_.heard;
    QCOMPARE(heard[heard.size() - 2].progress, 1.0);
    QVERIFY(!heard.last().visible);
}

int main(int argc, char* argv[])
{
    // The test starts itself again on a session bus of its own.
    if (qEnvironmentVariableIsEmpty("RENNOX_ON_TEST_BUS")) {
        ::setenv("RENNOX_ON_TEST_BUS", "1", 1);
        std::vector<const char*> args{"dbus-run-session", "--", argv[0]};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("dbus-run-session", const_cast<char* const*>(args.data()));
        std::fprintf(stderr, "cannot start dbus-run-session (Debian package dbus-daemon): %s\n", std::strerror(errno));
        return 1;
    }
    QApplication app(argc, argv);
    DesktopSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopSessionTest.moc"
