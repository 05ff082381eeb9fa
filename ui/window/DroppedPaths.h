#pragma once

#include <QByteArrayList>
#include <string>
#include <vector>

namespace rennox::ui {

// One entry of a drop: a local path as exact bytes, or a URL that names no
// local file (kept as written, for the message that rejects it).
struct DroppedEntry {
    std::string text;
    bool local = false;
};

// The entries of a text/uri-list in their order. File URLs are percent-
// decoded byte for byte, so names that are not UTF-8 arrive unchanged; one
// whose path would hold a NUL names no file.
std::vector<DroppedEntry> ParseUriList(const QByteArray& uriList);

// URIs given one by one, as org.freedesktop.Application's Open gives them.
// A URI holding a CR, LF or NUL is one entry that names no file, those
// bytes shown percent-encoded: it must not pass for several.
std::vector<DroppedEntry> ParseUris(const QByteArrayList& uris);

}  // namespace rennox::ui
