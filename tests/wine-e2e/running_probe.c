/* Prints the system's screen-saver running flag, SPI_GETSCREENSAVERRUNNING,
 * as "1" or "0". With the argument "clear" it clears the flag first, as a
 * fresh session has it. Ends with 0; with "error <code>" and 1 if a call fails. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc > 1 && !strcmp(argv[1], "clear")
        && !SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, FALSE, NULL, 0)) {
        printf("error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    BOOL running = FALSE;
    if (!SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) {
        printf("error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    printf("%d\n", running ? 1 : 0);
    return 0;
}
