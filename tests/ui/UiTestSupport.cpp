/*
 * Drives the program's real windows from inside a test. Program sets up the application once and
 * shows the main window, Files writes sources into a temporary folder, and their paths go through
 * UriList into Drop, which sends the window the events of a drag and drop. ModalAnswerer polls
 * from a timer, so it acts only while an event loop runs, and it must exist before the step that
 * opens a modal window.
 */
#include "tests/ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

namespace rennox::ui::test {

ModalAnswerer::ModalAnswerer(std::function<void(QWidget&)> otherWindow) : otherWindow_(std::move(otherWindow))
{
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
    // A modal window's own event loop delivers this timer too, so polling goes on while the test
    // is blocked in it.
    timer_.start(5);
}

void ModalAnswerer::Poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A window still open at the next tick must not be answered twice. The QPointer turns null
    // when that window is destroyed, so a later one at the same address counts as new.
    if (!modal || modal == answered_.data() || !modal->isVisible())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        messages.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->textFormat(),
                         box->windowModality()});
        // Set before the click, whose handlers may run an event loop and so poll again.
        answered_ = box;
        QAbstractButton* button = box->defaultButton();
        if (!button)
            button = box->buttons().value(0);
        // Yes wins over the default button, so a question that defaults to No is still agreed to.
        if (box->standardButtons().testFlag(QMessageBox::Yes))
            button = box->button(QMessageBox::Yes);
        button->click();
        return;
    }
    // Without a handler the window is neither counted nor answered and stays open.
    if (otherWindow_) {
        answered_ = modal;
        ++otherWindows;
        otherWindow_(*modal);
    }
}

// The handler keeps its own copy of path but only the pointer seen, which must outlive it.
std::function<void(QWidget&)> PickFile(const QString& path, SeenDialog* seen)
{
    return [path, seen](QWidget& window) {
        auto* dialog = qobject_cast<QFileDialog*>(&window);
        QVERIFY(dialog);
        if (seen)
            *seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->acceptMode() == QFileDialog::AcceptSave,
                     !dialog->testOption(QFileDialog::DontConfirmOverwrite), dialog->objectName()};
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // Later, so that an overwrite question it asks gets answered too.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

namespace {

void Prepare()
{
    // The static runs this once per process, however many Program objects the tests make.
    static const bool prepared = [] {
        PrepareApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        return true;
    }();
    Q_UNUSED(prepared);
}

}  // namespace

// The comma operator puts Prepare before CreateWindows. The references bind to windows, which is
// declared first and so is already built.
Program::Program() : windows((Prepare(), CreateWindows())), form(*windows.form1), about(*windows.form4)
{
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

Files::Files() { QVERIFY(dir_.isValid()); }

QString Files::Make(const QString& name, const QByteArray& contents)
{
    // A name such as "x/b" needs its folder x first; a plain name gives ".", which exists.
    QDir(dir_.path()).mkpath(QFileInfo(name).path());
    QFile file(dir_.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

QString Files::Folder(const QString& name)
{
    QDir(dir_.path()).mkpath(name);
    return dir_.filePath(name);
}

QByteArray FileUrl(const QByteArray& pathBytes) { return "file://" + pathBytes.toPercentEncoding("/"); }

void Drop(QWidget& target, const QByteArray& uriList)
{
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    // The files go in right after the drop has returned.
    QCoreApplication::sendPostedEvents(target.window(), QEvent::MetaCall);
}

QByteArray UriList(const QStringList& paths)
{
    QByteArray list;
    for (const QString& path : paths)
        list += FileUrl(QFile::encodeName(path)) + "\r\n";
    return list;
}

std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool WaitForJoin(const TForm1& form)
{
    return QTest::qWaitFor([&form] { return !form.Joining(); }, 60'000);
}

}  // namespace rennox::ui::test
