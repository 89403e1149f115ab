#ifndef PLATFORM_H
#define PLATFORM_H

// The few window-system calls that a screen saver needs beyond the toolkit.
// platform_win32.cpp makes the real Win32 calls; platform_x11.cpp does the same
// job on X11. This header stays free of the toolkit and of <windows.h>.

namespace platform {

// SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, running, nullptr, 0):
// tells the system whether a screen saver runs. Failures are ignored.
void setScreenSaverRunning(bool running);

// The executable's icon on every window that the program creates, as the
// toolkit's Windows integration does with the icon resource IDI_ICON1 (there
// this does nothing). Call once, after the application object exists.
void installWindowIcon();

} // namespace platform

#endif // PLATFORM_H
