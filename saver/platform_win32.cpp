#include <windows.h>

#include "platform.h"

namespace platform {

void setScreenSaverRunning(bool running)
{
    // The result is not looked at: a failed call leaves the saver running as usual.
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, nullptr, 0);
}

} // namespace platform
