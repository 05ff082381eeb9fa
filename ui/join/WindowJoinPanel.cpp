#include "ui/join/WindowJoinPanel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QProgressBar>
#include <algorithm>
#include <utility>

#include "ui/text/PathText.h"
#include "ui/text/Texts.h"

namespace rennox::ui {

WindowJoinPanel::WindowJoinPanel(QObject& window, QCheckBox& deleteSources, QProgressBar& progress)
    : window_(window), deleteSources_(deleteSources), progress_(progress)
{}

WindowJoinPanel::~WindowJoinPanel() { worker_.Wait(); }

bool WindowJoinPanel::DeleteJoinedSources() const { return deleteSources_.isChecked(); }

void WindowJoinPanel::SetProgressMaximum(int maximum) { progress_.setMaximum(maximum); }

void WindowJoinPanel::SetProgressPosition(int position) { progress_.setValue(position); }

void WindowJoinPanel::BytesWritten(std::int64_t bytes, std::int64_t total)
{
    if (total <= 0)
        return;
    const int hundredths = int(std::clamp<std::int64_t>(bytes, 0, total) * 100 / total);
    if (writtenShown_.exchange(hundredths, std::memory_order_relaxed) == hundredths)
        return;
    // Posted to the window's thread behind whatever the join posted before.
    QMetaObject::invokeMethod(
        this, [this, hundredths] { emit written(hundredths); }, Qt::QueuedConnection);
}

namespace {

const QEvent::Type kWorkEscaped = QEvent::Type(QEvent::registerEventType());

}  // namespace

void WindowJoinPanel::StartOffWindowThread(std::function<void()> work, std::function<void(std::exception_ptr)> failed)
{
    // The last join has posted its end already; its thread is at most
    // returning.
    worker_.Wait();
    writtenShown_ = 0;
    failed_ = std::move(failed);
    escapeEvent_ = std::make_unique<QEvent>(kWorkEscaped);
    worker_ = platform::BackgroundTask<void>([this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            escaped_ = std::current_exception();
            // Posted behind every step the work posted before it.
            QCoreApplication::postEvent(this, escapeEvent_.release());
        }
    });
    emit started();
    // Where no thread can be had, the join runs here rather than never: the
    // window is frozen until it ends, and shows what it posted afterwards.
    if (!worker_.HasThread())
        worker_.Wait();
}

bool WindowJoinPanel::event(QEvent* event)
{
    if (event->type() != kWorkEscaped)
        return QObject::event(event);
    const std::function<void(std::exception_ptr)> failed = std::exchange(failed_, {});
    if (failed)
        failed(std::exchange(escaped_, {}));
    return true;
}

void WindowJoinPanel::OnWindowThread(std::function<void()> step)
{
    // Queued calls to one object run in the order they were posted.
    QMetaObject::invokeMethod(&window_, std::move(step), Qt::QueuedConnection);
}

void WindowJoinPanel::Rebuilding(const std::string& parts, int hundredths)
{
    if (rebuildShown_.exchange(hundredths, std::memory_order_relaxed) == hundredths)
        return;
    // The bar counts the rebuild in hundredths meanwhile, and says what it
    // rebuilds; every source is in by then, so no step moves it back.
    QMetaObject::invokeMethod(
        &progress_,
        [this, parts, hundredths] {
            progress_.setMaximum(100);
            progress_.setValue(hundredths);
            progress_.setFormat(ShownText(std::string(kRebuildingParts) + parts) + QStringLiteral(" %p%"));
        },
        Qt::QueuedConnection);
}

void WindowJoinPanel::Ended(bool complete, const std::string& unvouched, const std::string& output,
                            const std::string& rebuilt)
{
    if (rebuildShown_.exchange(-1) != -1)
        progress_.resetFormat();
    emit ended(complete, unvouched, output, rebuilt);
}

void WindowJoinPanel::Idle() noexcept { QMetaObject::invokeMethod(this, &WindowJoinPanel::idle, Qt::QueuedConnection); }

}  // namespace rennox::ui
