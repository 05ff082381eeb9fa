#pragma once

#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "ui/session/Startup.h"
#include "ui/window/Unit1.h"
#include "ui/window/Unit4.h"

class QFileDialog;
class QWidget;

namespace rennox::ui::test {

// A message box as the user saw it, recorded before it was answered.
struct SeenMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    Qt::WindowModality modality = Qt::NonModal;
};

// Answers every modal window that opens while it lives: message boxes with
// their default button (recorded first), other windows through a handler
// the test gives.
class ModalAnswerer final : public QObject {
    Q_OBJECT

public:
    explicit ModalAnswerer(std::function<void(QWidget&)> otherWindow = {});

    QList<SeenMessage> messages;
    int otherWindows = 0;

private:
    void Poll();

    std::function<void(QWidget&)> otherWindow_;
    QPointer<QWidget> answered_;
    QTimer timer_;
};

// A file dialog as the user saw it.
struct SeenDialog {
    QString title;
    QStringList filters;
    bool save = false;
    bool confirmsOverwrite = false;
    QString objectName;
};

// Answers the next file dialogs: picks path, or cancels when path is empty.
std::function<void(QWidget&)> PickFile(const QString& path, SeenDialog* seen = nullptr);

// The windows exactly as main makes them, the main window shown.
struct Program {
    Program();
    Windows windows;
    TForm1& form;
    TForm4& about;

    // A control of the main window, or of the About box when the main
    // window has none of that name.
    template <typename T>
    T& Child(const char* name) const;
    template <typename T>
    T& AboutChild(const char* name) const;
};

template <typename T>
T& Program::AboutChild(const char* name) const
{
    T* child = about.findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT_X(child, "AboutChild", name);
    return *child;
}

template <typename T>
T& Program::Child(const char* name) const
{
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        child = about.findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT_X(child, "Child", name);
    return *child;
}

// Files made for a test, removed with it.
class Files final {
public:
    Files();
    QString Make(const QString& name, const QByteArray& contents);
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Folder(const QString& name);

private:
    QTemporaryDir dir_;
};

// A drop of these entries of a text/uri-list onto the widget, as a file
// manager sends it.
void Drop(QWidget& target, const QByteArray& uriList);
QByteArray FileUrl(const QByteArray& pathBytes);
// A text/uri-list of these local files, in their order.
QByteArray UriList(const QStringList& paths);

std::string Bytes(const QString& path);

// Notes each close request the window gets, and whether a join ran then.
class CloseRequests final : public QObject {
public:
    explicit CloseRequests(TForm1& form) : form_(form) { form.installEventFilter(this); }
    int duringJoin = 0;
    int afterJoin = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &form_ && event->type() == QEvent::Close)
            ++(form_.Joining() ? duringJoin : afterJoin);
        return false;
    }

private:
    TForm1& form_;
};

// Runs the event loop until the window's join has ended, its message
// included; false when it has not ended within a minute.
bool WaitForJoin(const TForm1& form);

}  // namespace rennox::ui::test
