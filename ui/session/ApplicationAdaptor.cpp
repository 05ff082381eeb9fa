/*
 * Passes D-Bus calls on to the WindowOpener: each raises the window with the activation token from
 * the platform data, and Open then hands over the files as well.
 */
#include "ui/session/ApplicationAdaptor.h"

#include <QByteArrayList>

#include "ui/session/WindowOpener.h"
#include "ui/window/DroppedPaths.h"

namespace rennox::ui {

namespace {

// The token of the start that asked: Wayland's, or else the X11 startup
// notification's.
QString ActivationToken(const QVariantMap& platformData)
{
    // A missing key gives an invalid QVariant, whose toString is empty, so with neither key
    // present the token is empty.
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    return token.isEmpty() ? platformData.value(QStringLiteral("desktop-startup-id")).toString() : token;
}

}  // namespace

// The exported object becomes the adaptor's parent and deletes it; the opener is only referenced
// and must outlive it.
ApplicationAdaptor::ApplicationAdaptor(QObject& exported, WindowOpener& opener)
    : QDBusAbstractAdaptor(&exported), opener_(opener)
{}

void ApplicationAdaptor::Activate(const QVariantMap& platformData) { opener_.Raise(ActivationToken(platformData)); }

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap& platformData)
{
    // Raised before the URIs are parsed, so the window is asked forward even for an empty list.
    opener_.Raise(ActivationToken(platformData));
    QByteArrayList given;
    for (const QString& uri : uris)
        given << uri.toUtf8();
    opener_.Open(ParseUris(given));
}

void ApplicationAdaptor::ActivateAction(const QString& /*name*/, const QVariantList& /*parameter*/,
                                        const QVariantMap& platformData)
{
    opener_.Raise(ActivationToken(platformData));
}

}  // namespace rennox::ui
