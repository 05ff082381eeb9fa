/*
 * Turns the text of a dropped URI list into entries, line by line: LocalPathPart() picks the path
 * out of a local file URL, which is then decoded, and a line it returns nothing for is kept as
 * text and marked as not local.
 */
#include "ui/DroppedPaths.h"

#include <QByteArray>
#include <QList>

namespace rennox::ui {

namespace {

// The path of a file URL on this machine ("file:///p", "file:/p",
// "file://localhost/p"), still percent-encoded; empty when the URL names
// another scheme or another host.
QByteArray LocalPathPart(const QByteArray& url)
{
    static const QByteArray scheme = "file:";
    if (url.size() <= scheme.size() || url.left(scheme.size()).toLower() != scheme)
        return {};
    QByteArray rest = url.mid(scheme.size());
    for (const char stop : {'?', '#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0)
            rest.truncate(at);
    }
    if (rest.startsWith("//")) {
        const qsizetype slash = rest.indexOf('/', 2);
        if (slash < 0)
            return {};
        const QByteArray host = rest.mid(2, slash - 2).toLower();
        if (!host.isEmpty() && host != "localhost")
            return {};
        rest = rest.mid(slash);
    }
    return rest.startsWith('/') ? rest : QByteArray();
}

}  // namespace

std::vector<DroppedEntry> ParseUriList(const QByteArray& uriList)
{
    std::vector<DroppedEntry> entries;
    for (QByteArray line : uriList.split('\n')) {
        // Also removes the carriage return that the format's CRLF line ends leave after the split.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArray path = LocalPathPart(line);
        if (path.isEmpty())
            entries.push_back({line.toStdString(), false});
        else
            entries.push_back({QByteArray::fromPercentEncoding(path).toStdString(), true});
    }
    return entries;
}

}  // namespace rennox::ui
