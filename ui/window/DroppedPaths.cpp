#include "ui/window/DroppedPaths.h"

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
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(LocalPathPart(line));
        // The system would read such a path only up to its NUL: another file.
        if (path.isEmpty() || path.contains('\0'))
            entries.push_back({line.toStdString(), false});
        else
            entries.push_back({path.toStdString(), true});
    }
    return entries;
}

std::vector<DroppedEntry> ParseUris(const QByteArrayList& uris)
{
    std::vector<DroppedEntry> entries;
    for (const QByteArray& uri : uris) {
        if (!uri.contains('\r') && !uri.contains('\n') && !uri.contains('\0')) {
            for (DroppedEntry& entry : ParseUriList(uri))
                entries.push_back(std::move(entry));
            continue;
        }
        QByteArray shown = uri;
        shown.replace('\r', "%0D").replace('\n', "%0A").replace(QByteArray(1, '\0'), "%00");
        entries.push_back({shown.toStdString(), false});
    }
    return entries;
}

}  // namespace rennox::ui
