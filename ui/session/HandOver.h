#pragma once

#include <string>
#include <vector>

class QDBusConnection;

namespace rennox::ui {

// Gives the files to the window that another process of the program has
// open in this desktop session, or brings that window to the front when
// there are none, with the start's token so that the desktop lets it come
// forward. False when that window did not answer within a few seconds: this
// process then opens a window of its own.
bool HandOver(const QDBusConnection& bus, const std::vector<std::string>& files);

}  // namespace rennox::ui
