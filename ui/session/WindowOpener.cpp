#include "ui/session/WindowOpener.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/list/SourceList.h"
#include "core/messages/Texts.h"
#include "core/parts/PartNames.h"
#include "ui/window/Unit1.h"

namespace rennox::ui {

void WindowOpener::Attach(TForm1& form)
{
    form_ = &form;
    connect(&form.JoinPanel(), &WindowJoinPanel::idle, this, &WindowOpener::AddWaiting);
    QMetaObject::invokeMethod(this, &WindowOpener::AddWaiting, Qt::QueuedConnection);
}

void WindowOpener::Open(std::vector<DroppedEntry> entries)
{
    if (entries.empty())
        return;
    waiting_.push_back(std::move(entries));
    // Later, from the event loop: whoever handed the files over must not
    // wait for them to be read, let alone for a message to be acknowledged.
    QMetaObject::invokeMethod(this, &WindowOpener::AddWaiting, Qt::QueuedConnection);
}

void WindowOpener::OpenPaths(const std::vector<std::string>& paths)
{
    std::vector<DroppedEntry> entries;
    for (const std::string& path : paths)
        entries.push_back({path, true});
    Open(std::move(entries));
}

void WindowOpener::Raise(const QString& activationToken)
{
    if (!form_)
        return;
    // Qt's Wayland client activates a window with the token it finds there,
    // as for a program just started with it.
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    form_->setWindowState(form_->windowState() & ~Qt::WindowMinimized);
    form_->show();
    form_->raise();
    form_->activateWindow();
}

void WindowOpener::AddWaiting()
{
    while (form_ && !adding_ && !form_->Busy() && !waiting_.empty()) {
        const std::vector<DroppedEntry> entries = std::move(waiting_.front());
        waiting_.pop_front();
        // A message box of these files runs the event loop; files handed
        // over meanwhile go in after them.
        struct Adding final {
            explicit Adding(bool& flag) : flag_(flag) { flag_ = true; }
            ~Adding() { flag_ = false; }
            Adding(const Adding&) = delete;
            Adding& operator=(const Adding&) = delete;
            bool& flag_;
        } adding(adding_);
        Add(entries);
    }
}

void WindowOpener::Add(const std::vector<DroppedEntry>& entries)
{
    std::error_code error;
    if (entries.size() != 1 || !entries.front().local
        || !std::filesystem::is_regular_file(std::filesystem::path(entries.front().text), error)) {
        form_->WMDropFiles(entries);
        return;
    }
    const core::PartRun run = core::FindPartRun(entries.front().text);
    std::vector<DroppedEntry> parts;
    for (const std::string& path : run.paths)
        parts.push_back({path, true});
    form_->WMDropFiles(parts);
    if (!run.unfit.empty())
        messages_.ShowMessage(core::RefusedFileMessage(run.unfit));
    else if (!run.missing.empty())
        messages_.ShowMessage(std::string(core::kPartMissing) + "\n" + run.missing);
}

}  // namespace rennox::ui
