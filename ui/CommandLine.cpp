#include "ui/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <array>
#include <cstdio>
#include <string_view>

#include "platform/AbsolutePath.h"
#include "ui/Texts.h"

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

// The program's options, in Japanese as the rest of it: Qt's own help and
// version options describe themselves in English. The toolkit's options are
// taken either way but shown only by --help-all.
void DescribeOptions(QCommandLineParser& parser, bool showToolkit)
{
    // As Qt's application objects read theirs: -platform is one option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(kProgramDescription));
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString::fromUtf8(kOptionHelp)});
    parser.addOption({QStringLiteral("help-all"), QString::fromUtf8(kOptionHelpAll)});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("version")}, QString::fromUtf8(kOptionVersion)});
    for (const ToolkitOption& known : ToolkitOptions) {
        QCommandLineOption option(QString::fromLatin1(known.name), QString::fromUtf8(known.description));
        if (known.value)
            option.setValueName(QString::fromLatin1(known.value));
        if (!showToolkit)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QString::fromUtf8(kFilesArgument), QString::fromUtf8(kFilesArgumentHelp),
                                 QString::fromUtf8(kFilesArgumentSyntax));
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    DescribeOptions(parser, false);
    if (!parser.parse(arguments)) {
        Print(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + parser.errorText() + u'\n');
        return {1, {}};
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(stdout, QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n');
        return {0, {}};
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        QCommandLineParser all;
        DescribeOptions(all, true);
        Print(stdout, all.helpText());
        return {0, {}};
    }
    if (parser.isSet(QStringLiteral("help"))) {
        Print(stdout, parser.helpText());
        return {0, {}};
    }
    return {std::nullopt, FileArguments(argc, argv)};
}

}  // namespace rennox::ui
