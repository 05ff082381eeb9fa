#pragma once

#include <string>
#include <vector>

class QByteArray;

namespace rennox::ui {

// One entry of a drop: a local path as exact bytes, or a URL that names no
// local file (kept as written, for the message that rejects it).
struct DroppedEntry {
    std::string text;
    bool local = false;
};

// The entries of a text/uri-list in their order. File URLs are percent-
// decoded byte for byte, so names that are not UTF-8 arrive unchanged.
std::vector<DroppedEntry> ParseUriList(const QByteArray& uriList);

}  // namespace rennox::ui
