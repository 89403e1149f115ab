#include "platform.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSet>
#include <QWindow>
#include <QX11Info>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

// The bytes of resources/kelvorinth.ico (executableicon.cpp, generated).
extern const unsigned char executableIcon[];
extern const unsigned long executableIconSize;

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

// XCB_ATOM_NONE where the server does not answer.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name, std::uint16_t length)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, length, name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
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

// The preview inside a host window.

namespace {

// The type of the ClientMessage that stands in for WM_SYSCOMMAND; a host
// program interns the same name and sends the message to the preview's window.
const char sysCommandName[] = "_KELVORINTH_SYSCOMMAND";

xcb_atom_t sysCommandAtom(xcb_connection_t *c)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE)
        atom = internAtom(c, sysCommandName, sizeof sysCommandName - 1);
    return atom;
}

struct Geometry {
    xcb_window_t root;
    std::uint16_t width;
    std::uint16_t height;
};

// Whether id names a window that ours can live in, and its geometry. A
// pixmap has a geometry too and an input-only window shows nothing, so both
// are refused. The requests are checked: a bad id costs no error event.
bool hostGeometry(xcb_connection_t *c, WindowHandle id, Geometry *geometry)
{
    if (id == XCB_WINDOW_NONE)
        return false;
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, id);
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, id);
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, attributesCookie, &error);
    std::free(error);
    error = nullptr;
    xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(c, geometryCookie, &error);
    std::free(error);
    const bool usable = attributes && reply && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    if (usable)
        *geometry = Geometry{reply->root, reply->width, reply->height};
    std::free(attributes);
    std::free(reply);
    return usable;
}

// The toolkit's window for a native one of ours, without creating any.
QWindow *toolkitWindow(WindowHandle id)
{
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow *window : windows) {
        if (window->handle() && window->winId() == id)
            return window;
    }
    return nullptr;
}

// The server destroys our window with the host that holds it, yet until the
// toolkit has seen that, it may still paint into our window or look up the
// host, and as the preview closes it unmaps and destroys our window by id.
// The server answers each such request with an error, which the toolkit would
// print; this drops them, and only those, once our window is gone: BadWindow
// or BadDrawable about our window or its host, and BadGC about a graphics
// context that the toolkit asked for on our window after it went. The destroy
// event comes before any of them, since the server handles requests in order.
class GoneWindowErrors : public QObject, public QAbstractNativeEventFilter
{
public:
    GoneWindowErrors(xcb_window_t window, xcb_window_t host, QObject *owner)
        : QObject(owner), id(window), hostId(host)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const int type = event->response_type & 0x7f;
        if (type == XCB_DESTROY_NOTIFY) {
            if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == id)
                gone = true;
            return false;
        }
        if (type != 0 || !gone)
            return false;
        const auto *error = reinterpret_cast<const xcb_generic_error_t *>(event);
        switch (error->error_code) {
        case XCB_WINDOW:
        case XCB_DRAWABLE:
            if (error->resource_id != id && error->resource_id != hostId)
                return false;
            // That graphics context was never made. The error does not name
            // it, but the toolkit uses it at once: the next BadGC of a
            // context not seen before is about it.
            if (error->major_code == XCB_CREATE_GC)
                ++unmadeContexts;
            return true;
        case XCB_G_CONTEXT:
            if (unmadeContexts > 0 && !unmade.contains(error->resource_id)) {
                --unmadeContexts;
                unmade.insert(error->resource_id);
            }
            return unmade.contains(error->resource_id);
        default:
            return false;
        }
    }

private:
    xcb_window_t id;
    xcb_window_t hostId;
    bool gone = false;
    int unmadeContexts = 0; // failed creations on our window whose context is not yet known
    QSet<xcb_gcontext_t> unmade;
};

// ReparentWindow, checked: false, with no error printed, if parent is no
// longer there (the host may go at any moment, another program owns it).
bool reparent(xcb_connection_t *c, xcb_window_t child, xcb_window_t parent)
{
    xcb_generic_error_t *error =
        xcb_request_check(c, xcb_reparent_window_checked(c, child, parent, 0, 0));
    std::free(error);
    return !error;
}

} // namespace

WindowHandle toWindowHandle(std::intptr_t value)
{
    // Ids are 29 bits; a negative number becomes an id that names nothing.
    return static_cast<WindowHandle>(value);
}

void setParent(WindowHandle child, WindowHandle parent)
{
    xcb_connection_t *c = connection();
    QWindow *window = c ? toolkitWindow(child) : nullptr;
    if (!window)
        return;
    Geometry host;
    if (parent != XCB_WINDOW_NONE && !hostGeometry(c, parent, &host))
        return; // as SetParent fails for a handle that names no window
    if (parent == XCB_WINDOW_NONE || host.root == parent) {
        // As SetParent with a null parent or the desktop: a top-level window.
        window->setParent(nullptr);
        return;
    }
    // Watching before the first request that names the host: from here on
    // the host can go at any moment, and our window with it once it is the
    // host's child.
    auto *errors = new GoneWindowErrors(child, parent, QCoreApplication::instance());
    // The host may have gone since its geometry was read: then, as SetParent
    // fails, our window stays a top-level window, and nothing is printed.
    if (!reparent(c, child, parent)) {
        delete errors;
        return;
    }
    // Then through the toolkit as well, so that it keeps its idea of the
    // window's place right. The toolkit's stand-in for the host must outlive
    // our window, which hangs below it until main destroys the preview: the
    // application object owns it.
    QWindow *hostWindow = QWindow::fromWinId(parent);
    static_cast<QObject *>(hostWindow)->setParent(QCoreApplication::instance());
    window->setParent(hostWindow);
}

bool getClientRect(WindowHandle window, Rect *rect)
{
    xcb_connection_t *c = connection();
    Geometry geometry;
    if (!c || !hostGeometry(c, window, &geometry))
        return false;
    *rect = Rect{0, 0, geometry.width, geometry.height};
    return true;
}

bool isDestroyOrSysCommand(const void *message, WindowHandle window)
{
    if (!message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only tells that the event was sent by a client.
    switch (event->response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY:
        // The server destroys our window with the host that holds it.
        return reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == window;
    case XCB_CLIENT_MESSAGE: {
        // The toolkit's own _NET_WM_STATE messages and the WM_PROTOCOLS close
        // request are other types, left to the toolkit.
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        xcb_connection_t *c = connection();
        if (!c || client->window != window)
            return false;
        // None where the name could not be interned: then nothing is a system
        // command, least of all a message of type None.
        const xcb_atom_t atom = sysCommandAtom(c);
        return atom != XCB_ATOM_NONE && client->type == atom;
    }
    default:
        return false;
    }
}

// The executable's icon on every window: the X11 stand-in for the icon resource.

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
        : QObject(parent), x11(c), cardinals(iconCardinals()), atom(internAtom(c, iconName, sizeof iconName - 1))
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
    static constexpr char iconName[] = "_NET_WM_ICON";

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
