#include <windows.h>

#include "platform.h"

namespace platform {

void setScreenSaverRunning(bool running)
{
    // The result is not looked at: a failed call leaves the saver running as usual.
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, nullptr, 0);
}

// The preview inside a host window.

WindowHandle toWindowHandle(std::intptr_t value)
{
    // Sign-extended, as the system widens 32-bit handles.
    return reinterpret_cast<HWND>(value);
}

void setParent(WindowHandle child, WindowHandle parent)
{
    SetParent(child, parent);
}

bool getClientRect(WindowHandle window, Rect *rect)
{
    // Filled only on success, so a failed call leaves the caller's values.
    RECT client;
    if (!GetClientRect(window, &client))
        return false;
    rect->left = client.left;
    rect->top = client.top;
    rect->right = client.right;
    rect->bottom = client.bottom;
    return true;
}

bool isDestroyOrSysCommand(const void *message, WindowHandle)
{
    if (!message)
        return false;
    const UINT code = static_cast<const MSG *>(message)->message;
    return code == WM_DESTROY || code == WM_SYSCOMMAND;
}

void installWindowIcon()
{
    // The toolkit's Windows integration gives every window class the icon
    // resource IDI_ICON1 of the executable.
}

} // namespace platform
