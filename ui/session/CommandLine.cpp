#include "ui/session/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string_view>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <utility>
#include <vector>

#include "platform/files/AbsolutePath.h"
#include "ui/text/Texts.h"

namespace rennox::ui {

namespace {

// The options that Qt's application objects take out of the command line
// (QGuiApplication's, QApplication's and those of the X11 platform), as
// Qt's documentation lists them. Qt describes them in English only, and
// only once the platform plugin, and with it the display, is up.
struct ToolkitOption {
    const char* name;
    const char* value;  // the value's name, or null for an option without one
    const char* description;
};
constexpr std::array ToolkitOptions{
    ToolkitOption{"platform", "platformName[:options]", kOptionPlatform},
    ToolkitOption{"platformpluginpath", "path", kOptionPlatformPluginPath},
    ToolkitOption{"platformtheme", "theme", kOptionPlatformTheme},
    ToolkitOption{"plugin", "plugin", kOptionPlugin},
    ToolkitOption{"qmljsdebugger", "value", kOptionQmlJsDebugger},
    ToolkitOption{"qwindowgeometry", "geometry", kOptionQWindowGeometry},
    ToolkitOption{"qwindowicon", "icon", kOptionQWindowIcon},
    ToolkitOption{"qwindowtitle", "title", kOptionQWindowTitle},
    ToolkitOption{"reverse", nullptr, kOptionReverse},
    ToolkitOption{"session", "session", kOptionSession},
    ToolkitOption{"style", "style", kOptionStyle},
    ToolkitOption{"stylesheet", "file", kOptionStyleSheet},
    ToolkitOption{"widgetcount", nullptr, kOptionWidgetCount},
    ToolkitOption{"display", "display", kOptionDisplay},
    ToolkitOption{"name", "name", kOptionName},
    ToolkitOption{"geometry", "geometry", kOptionGeometry},
    ToolkitOption{"title", "title", kOptionTitle},
    ToolkitOption{"icon", "icon", kOptionIcon},
};

// Whether `option` (an option as given, its dashes taken off) is a toolkit
// option that takes the next argument as its value.
bool TakesNextArgument(std::string_view option)
{
    if (option.find('=') != std::string_view::npos)
        return false;
    for (const ToolkitOption& known : ToolkitOptions) {
        if (option == known.name)
            return known.value != nullptr;
    }
    return false;
}

// The parser's positional arguments, taken from argv itself: the parser has
// them only as decoded text, in which bytes that are not valid UTF-8 are
// lost. Only toolkit options take values, so an argument is a file exactly
// when the parser counts it as one: after "--", "-" alone, or neither
// starting with "-" nor the value of a toolkit option.
std::vector<std::string> FileArguments(int argc, const char* const* argv)
{
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
            if (TakesNextArgument(argument))
                ++i;
            continue;
        }
        files.push_back(platform::AbsolutePath(std::string(argument)));
    }
    return files;
}

void Print(std::FILE* stream, const QString& text) { std::fputs(text.toLocal8Bit().constData(), stream); }

// The program's own options, in Japanese as the rest of it: Qt's help and
// version options describe themselves in English.
std::vector<QCommandLineOption> ProgramOptions()
{
    return {{{QStringLiteral("h"), QStringLiteral("help")}, QString::fromUtf8(kOptionHelp)},
            {QStringLiteral("help-all"), QString::fromUtf8(kOptionHelpAll)},
            {{QStringLiteral("v"), QStringLiteral("version")}, QString::fromUtf8(kOptionVersion)}};
}

// Taken either way, but shown only by --help-all.
std::vector<QCommandLineOption> ToolkitCommandLineOptions()
{
    std::vector<QCommandLineOption> options;
    for (const ToolkitOption& known : ToolkitOptions) {
        QCommandLineOption option(QString::fromLatin1(known.name), QString::fromUtf8(known.description));
        if (known.value)
            option.setValueName(QString::fromLatin1(known.value));
        options.push_back(option);
    }
    return options;
}

void DescribeOptions(QCommandLineParser& parser)
{
    // As Qt's application objects read theirs: -platform is one option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QCommandLineOption& option : ProgramOptions())
        parser.addOption(option);
    for (const QCommandLineOption& option : ToolkitCommandLineOptions())
        parser.addOption(option);
}

bool Wide(char32_t c)
{
    const auto width = u_getIntPropertyValue(UChar32(c), UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

// The columns a terminal gives the text: a wide or fullwidth character of
// East Asian scripts takes two, as the Japanese in the help does.
int DisplayWidth(const QString& text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += Wide(c) ? 2 : 1;
    return width;
}

// The text in lines of at most `columns`, broken where ICU's line breaking
// allows, strict as Japanese typesetting has it: never before the
// punctuation that closes a phrase, a small kana or a long vowel mark, nor
// after that which opens one, nor inside a word of narrow letters. A blank
// ending a line takes no column.
QStringList Wrapped(const QString& text, int columns)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_LINE, "ja@lb=strict", reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                  &status),
        &ubrk_close);
    if (U_FAILURE(status))
        return {text};
    QStringList lines{QString()};
    for (int32_t start = ubrk_first(breaks.get()), end = ubrk_next(breaks.get()); end != UBRK_DONE;
         start = end, end = ubrk_next(breaks.get())) {
        const QString piece = text.mid(start, end - start);
        QString& line = lines.last();
        if (line.isEmpty() || DisplayWidth((line + piece).trimmed()) <= columns)
            line += piece;
        else
            lines.append(piece);
    }
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

QString OptionNames(const QCommandLineOption& option)
{
    QStringList names;
    for (const QString& name : option.names())
        names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QStringLiteral(" <") + option.valueName() + u'>';
    return text;
}

// What --help and --help-all print, laid out as Qt's own help is but in the
// program's language whatever the locale, with the descriptions in one
// column as a terminal shows them.
QString HelpText(const QString& program, bool showToolkit)
{
    constexpr int kIndent = 2;
    constexpr int kGap = 2;
    constexpr int kLineColumns = 79;
    std::vector<std::pair<QString, QString>> options;
    for (const QCommandLineOption& option : ProgramOptions())
        options.emplace_back(OptionNames(option), option.description());
    if (showToolkit) {
        for (const QCommandLineOption& option : ToolkitCommandLineOptions())
            options.emplace_back(OptionNames(option), option.description());
    }
    const std::pair<QString, QString> files{QString::fromUtf8(kFilesArgument), QString::fromUtf8(kFilesArgumentHelp)};
    int widest = DisplayWidth(files.first);
    for (const auto& [names, description] : options)
        widest = std::max(widest, DisplayWidth(names));
    const int column = kIndent + widest + kGap;
    const auto entry = [column](const std::pair<QString, QString>& item) {
        QString text = QString(kIndent, u' ') + item.first;
        text += QString(column - kIndent - DisplayWidth(item.first), u' ');
        const QStringList lines = Wrapped(item.second, std::max(kLineColumns - column, 20));
        text += lines.join(QStringLiteral("\n") + QString(column, u' '));
        text += u'\n';
        return text;
    };
    QString text = QString::fromUtf8(kUsageLead) + program + u' ' + QString::fromUtf8(kOptionsSyntax) + u' '
                   + QString::fromUtf8(kFilesArgumentSyntax) + u'\n' + QString::fromUtf8(kProgramDescription)
                   + QStringLiteral("\n\n") + QString::fromUtf8(kOptionsHeading) + u'\n';
    for (const auto& option : options)
        text += entry(option);
    return text + u'\n' + QString::fromUtf8(kArgumentsHeading) + u'\n' + entry(files);
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    DescribeOptions(parser);
    if (!parser.parse(arguments)) {
        Print(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + parser.errorText() + u'\n');
        return {1, {}};
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(stdout, QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n');
        return {0, {}};
    }
    if (parser.isSet(QStringLiteral("help-all")) || parser.isSet(QStringLiteral("help"))) {
        Print(stdout, HelpText(arguments.value(0), parser.isSet(QStringLiteral("help-all"))));
        return {0, {}};
    }
    return {std::nullopt, FileArguments(argc, argv)};
}

}  // namespace rennox::ui
