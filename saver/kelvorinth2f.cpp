#include "kelvorinth2f.h"

Kelvorinth2F::Kelvorinth2F(const platform::WindowHandle &host, QWidget *parent)
    : QtAsteroids(parent)
{
    // Creates the native window, which the host is to hold.
    const platform::WindowHandle own =
        platform::toWindowHandle(static_cast<std::intptr_t>(winId()));
    platform::setParent(own, host);
    // Starts as the toolkit's default size at the screen's top-left corner,
    // which a failed call leaves: with no host (handle 0, or one that names
    // no window) the preview is a top-level window there. Said outright, as
    // the platform's own placement of a new window (centred on Windows) has
    // already moved it by now.
    platform::Rect rect{0, 0, width(), height()};
    platform::getClientRect(host, &rect);
    move(static_cast<int>(rect.left), static_cast<int>(rect.top));
    // An empty client area passes on as it is; the field keeps its picture then.
    resize(static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top));
}

Kelvorinth2F::~Kelvorinth2F() = default;

bool Kelvorinth2F::nativeEvent(const QByteArray &, void *message, long *)
{
    if (!message)
        return false;
    const platform::WindowHandle own =
        platform::toWindowHandle(static_cast<std::intptr_t>(internalWinId()));
    if (!platform::isDestroyOrSysCommand(message, own))
        return false;
    // Handled: the toolkit does nothing more with it and answers 0.
    close();
    return true;
}
