#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace rennox::ui {

class WindowOpener;

// org.freedesktop.Application, through which desktops and later starts of
// the program reach the window that is open already. It answers at once;
// the files go in afterwards.
class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
    Q_DISABLE_COPY_MOVE(ApplicationAdaptor)

public:
    ApplicationAdaptor(QObject& exported, WindowOpener& opener);

public slots:
    void Activate(const QVariantMap& platformData);
    // File URIs as in a text/uri-list, decoded byte for byte.
    void Open(const QStringList& uris, const QVariantMap& platformData);
    // The program has no actions of its own: whatever is asked of it
    // brings its window.
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

private:
    WindowOpener& opener_;
};

}  // namespace rennox::ui
