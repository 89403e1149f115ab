#include <windows.h>

#include "platform.h"

namespace platform {

void setScreenSaverRunning(bool running)
{
    // The result is not looked at: a failed call leaves the saver running as usual.
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, nullptr, 0);
}

} // namespace platform

namespace platform {

void installWindowIcon()
{
    // The toolkit's Windows integration gives every window class the icon
    // resource IDI_ICON1 of the executable.
}

} // namespace platform
