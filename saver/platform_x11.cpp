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
