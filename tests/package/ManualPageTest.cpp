// The manual page as it is installed, shown by man: the window's Japanese
// words under a UTF-8 locale, Japanese or not, and spelled in Latin letters
// where man formats for ASCII (the C locale, or a locale that is not
// installed), never lost with only their quotes left.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <locale.h>

class ManualPageTest final : public QObject {
    Q_OBJECT

private slots:
    void showsTheWindowsWords_data();
    void showsTheWindowsWords();
};

void ManualPageTest::showsTheWindowsWords_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("shown");
    const QStringList japanese{QStringLiteral("“実行”"), QStringLiteral("“追加”"),
                               QStringLiteral("“結合元ファイルの番号が抜けています”")};
    QTest::newRow("C.UTF-8") << QStringLiteral("C.UTF-8") << japanese;
    QTest::newRow("ja_JP.UTF-8") << QStringLiteral("ja_JP.UTF-8") << japanese;
    QTest::newRow("C, ASCII only") << QStringLiteral(
        "C") << QStringList{QStringLiteral("\"Jikko\" (Run)"), QStringLiteral("\"Tsuika\" (Add)")};
}

void ManualPageTest::showsTheWindowsWords()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, shown);
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (man.isEmpty())
        QSKIP("man is not installed (Debian package man-db)");
    const locale_t installed = ::newlocale(LC_ALL_MASK, locale.toLatin1().constData(), locale_t{});
    if (!installed)
        QSKIP(qPrintable(locale + QStringLiteral(" is not installed (Debian package locales, then locale-gen)")));
    ::freelocale(installed);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(man, {QStringLiteral("-l"), QStringLiteral(RENNOX_MANUAL_PAGE)});
    QVERIFY(process.waitForFinished(60'000));
    QCOMPARE(process.exitCode(), 0);
    // Lines broken by the width are joined again, spaces evened out.
    const QString page = QString::fromUtf8(process.readAllStandardOutput()).simplified();
    const QString warnings = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    for (const QString& text : shown)
        QVERIFY2(page.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + page));
    QVERIFY2(!page.contains(QStringLiteral("\"\"")) && !page.contains(QStringLiteral("“”")), qPrintable(page));
}

QTEST_GUILESS_MAIN(ManualPageTest)
#include "ManualPageTest.moc"
