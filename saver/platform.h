#ifndef PLATFORM_H
#define PLATFORM_H

// The few window-system calls that a screen saver needs beyond the toolkit.
// platform_win32.cpp makes the real Win32 calls; platform_x11.cpp does the same
// job on X11. This header stays free of the toolkit and of <windows.h>.

#include <cstdint>

#ifdef _WIN32
// As <windows.h> declares it with STRICT, which the toolkit requires.
struct HWND__;
typedef HWND__ *HWND;
#endif

namespace platform {

// SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, running, nullptr, 0):
// tells the system whether a screen saver runs. Failures are ignored.
void setScreenSaverRunning(bool running);

// The executable's icon on every window that the program creates, as the
// toolkit's Windows integration does with the icon resource IDI_ICON1 (there
// this does nothing). Call once, after the application object exists.
void installWindowIcon();

// The preview inside a host window ("/p <handle>").

#ifdef _WIN32
using WindowHandle = HWND;
#else
using WindowHandle = std::uint32_t; // the X window id; 0 is None
#endif

// A client rectangle as GetClientRect gives it: left and top are 0.
struct Rect {
    long left;
    long top;
    long right;
    long bottom;
};

// A handle from its number: a command-line argument, or a widget's winId().
WindowHandle toWindowHandle(std::intptr_t value);

// SetParent(child, parent): makes child a child window of parent. A null
// parent or the desktop (on X11 the root window) makes it a top-level window;
// a parent that names no window it can live in changes nothing.
void setParent(WindowHandle child, WindowHandle parent);

// GetClientRect(window, rect): on failure (null handle, no such window)
// returns false and leaves rect as it was.
bool getClientRect(WindowHandle window, Rect *rect);

// Whether message, as the toolkit hands it to nativeEvent, is a WM_DESTROY (2)
// or a WM_SYSCOMMAND (0x112) of any command. window is the receiver's own
// native window; Win32 needs no more than the MSG record. False for null.
bool isDestroyOrSysCommand(const void *message, WindowHandle window);

} // namespace platform

#endif // PLATFORM_H
