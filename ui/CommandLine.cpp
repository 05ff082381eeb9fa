#include "ui/CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>
#include <string_view>

#include "platform/AbsolutePath.h"

namespace rennox::ui {

namespace {

// The parser's positional arguments, taken from argv itself: the parser has
// them only as decoded text, in which bytes that are not valid UTF-8 are
// lost. No option of the program takes a value, so an argument is a file
// exactly when the parser counts it as one: after "--", "-" alone, or not
// starting with "-".
std::vector<std::string> FileArguments(int argc, const char* const* argv)
{
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-')
            continue;
        files.push_back(platform::AbsolutePath(std::string(argument)));
    }
    return files;
}

}  // namespace

std::vector<std::string> ReadCommandLine(int argc, const char* const* argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("複数のファイルを順につないで一つのファイルにします。"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("ファイル"), QStringLiteral("結合元ファイルリストに加えるファイル"),
                                 QStringLiteral("[ファイル…]"));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parser.process(arguments);
    return FileArguments(argc, argv);
}

}  // namespace rennox::ui
