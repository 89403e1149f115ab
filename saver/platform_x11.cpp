#include "platform.h"

#include <QGuiApplication>
#include <QX11Info>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

// The X server nests suspends per client, while the Windows flag is a plain
// boolean: a suspend is sent only when the boolean changes.
bool screenSaverSuspended = false;

xcb_connection_t *connection()
{
    // Off X11 (offscreen, Wayland) there is no connection and the layer does nothing.
    if (!QX11Info::isPlatformX11())
        return nullptr;
    return QX11Info::connection();
}

} // namespace

void setScreenSaverRunning(bool running)
{
    if (running == screenSaverSuspended)
        return;
    xcb_connection_t *c = connection();
    if (!c)
        return;
    // A request to a missing extension would close the whole connection.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!extension || !extension->present)
        return;
    screenSaverSuspended = running;
    // MIT-SCREEN-SAVER's suspend keeps the server's own blanking from starting over us.
    xcb_screensaver_suspend(c, running ? 1 : 0);
    // The toolkit leaves requests queued while idle.
    xcb_flush(c);
}

} // namespace platform

// The executable's icon on every window: the X11 stand-in for the icon resource.

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <vector>

// The bytes of resources/kelvorinth.ico (executableicon.cpp, generated).
extern const unsigned char executableIcon[];
extern const unsigned long executableIconSize;

namespace platform {

namespace {

std::uint32_t littleEndian32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

// The value of _NET_WM_ICON: width, height, then the pixels row by row from
// the top as ARGB cardinals. Taken from the icon's one image, a 32-bit bitmap
// whose rows run bottom-up in BGRA (so each pixel read little-endian is ARGB);
// its AND mask is all zero and changes nothing. Empty if the file is not so.
std::vector<std::uint32_t> iconCardinals()
{
    const unsigned char *ico = executableIcon;
    const unsigned long directorySize = 6 + 16;
    const unsigned long headerSize = 40;
    if (executableIconSize < directorySize)
        return {};
    const std::uint32_t offset = littleEndian32(ico + 6 + 12);
    if (offset + headerSize > executableIconSize)
        return {};
    const unsigned char *image = ico + offset;
    const std::uint32_t width = littleEndian32(image + 4);
    // The bitmap's height counts the colour rows and the mask rows.
    const std::uint32_t height = littleEndian32(image + 8) / 2;
    const unsigned bitsPerPixel = image[14] | image[15] << 8;
    if (littleEndian32(image) != headerSize || bitsPerPixel != 32 || width > 256 || height > 256
        || offset + headerSize + 4ul * width * height > executableIconSize)
        return {};
    const unsigned char *pixels = image + headerSize;
    std::vector<std::uint32_t> cardinals{width, height};
    for (std::uint32_t row = height; row-- > 0;) {
        for (std::uint32_t x = 0; x < width; ++x)
            cardinals.push_back(littleEndian32(pixels + 4 * (row * width + x)));
    }
    return cardinals;
}

// On Windows the toolkit registers every window class with the icon, so every
// window has it. Here the property must be on the window before it is mapped,
// when the window manager reads it. The toolkit sends every window a show event
// right before it maps it, and an application-wide filter sees that event for
// every window, whichever class or dialog made it. (Earlier, at surface
// creation, is too early: a widget then clears the property with its own empty
// icon.)
class WindowIconFilter : public QObject
{
public:
    WindowIconFilter(xcb_connection_t *c, QObject *parent)
        : QObject(parent), x11(c), cardinals(iconCardinals()), atom(internAtom(c))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            QWindow *window = qobject_cast<QWindow *>(watched);
            // A foreign window (the preview's host) belongs to another program.
            if (window && window->type() != Qt::ForeignWindow)
                setIcon(static_cast<xcb_window_t>(window->winId()));
        }
        return false;
    }

private:
    static xcb_atom_t internAtom(xcb_connection_t *c)
    {
        static const char name[] = "_NET_WM_ICON";
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    void setIcon(xcb_window_t window)
    {
        if (cardinals.empty() || atom == XCB_ATOM_NONE)
            return;
        xcb_change_property(x11, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL,
                            32, static_cast<std::uint32_t>(cardinals.size()), cardinals.data());
        // Out before the window is mapped.
        xcb_flush(x11);
    }

    xcb_connection_t *x11;
    const std::vector<std::uint32_t> cardinals;
    const xcb_atom_t atom;
};

} // namespace

void installWindowIcon()
{
    xcb_connection_t *c = connection();
    QCoreApplication *application = QCoreApplication::instance();
    if (!c || !application)
        return;
    // Owned by the application object and gone with it.
    application->installEventFilter(new WindowIconFilter(c, application));
}

} // namespace platform
