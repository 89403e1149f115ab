/* A Win32 host window for the preview tests, standing in for the preview pane
 * of the screen-saver settings that starts a saver with "/p <HWND>". It
 * creates and shows one framed top-level window with a client area of the
 * given size, prints its handle in decimal, then obeys one command a line on
 * stdin, answering each with "ok" (or "error <text>") once it is carried out:
 *
 *   children          print the handles of the host's direct child windows, or "none"
 *   child ID          print "parent P foreign F visible V x X y Y width W height H"
 *                     for window ID: its parent, whether another process owns it
 *                     (1) or this one (0), whether it is visible, and its window
 *                     rectangle in the host's client coordinates
 *   client            print "width W height H" of the host's client area
 *   resize W H        resize the host to a client area of W by H
 *   send ID MSG WP    send window ID the message MSG with wParam WP (lParam 0) and
 *                     print "result R", what the receiver answered
 *   destroy           destroy the host window (the program goes on reading)
 *   find TITLE        print the handle of the top-level window titled TITLE (UTF-8)
 *
 * Numbers are decimal. Handles are 32-bit values, the same in every process.
 * Usage: preview_host [WIDTH HEIGHT [X Y]]. It ends at the end of its input.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Run on the window's own thread, which the commands reach by SendMessage. */
#define HOST_RESIZE (WM_APP + 1)
#define HOST_DESTROY (WM_APP + 2)

static const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

struct start {
    int width, height, x, y;
    HWND window;
    HANDLE ready;
};

/* The window rectangle that gives a client area of width by height. */
static SIZE framed(int width, int height)
{
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, style, FALSE, 0);
    SIZE size = {rect.right - rect.left, rect.bottom - rect.top};
    return size;
}

static LRESULT CALLBACK host_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case HOST_RESIZE: {
        SIZE size = framed((int)wparam, (int)lparam);
        return SetWindowPos(window, NULL, 0, 0, size.cx, size.cy,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    case HOST_DESTROY:
        return DestroyWindow(window);
    }
    /* WM_DESTROY does not end the program: the tests go on asking after the host. */
    return DefWindowProcW(window, message, wparam, lparam);
}

static DWORD WINAPI window_thread(void *parameter)
{
    struct start *start = parameter;
    WNDCLASSW wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = host_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    /* Blue, so that any part of the client area left uncovered would show. */
    wc.hbrBackground = CreateSolidBrush(RGB(0, 0, 255));
    wc.lpszClassName = L"KelvorinthPreviewHost";
    RegisterClassW(&wc);
    SIZE size = framed(start->width, start->height);
    start->window = CreateWindowExW(0, wc.lpszClassName, L"Kelvorinth preview host", style,
                                    start->x, start->y, size.cx, size.cy, NULL, NULL,
                                    wc.hInstance, NULL);
    if (start->window) {
        ShowWindow(start->window, SW_SHOWNORMAL);
        UpdateWindow(start->window);
    }
    SetEvent(start->ready);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

static HWND handle(long value)
{
    return (HWND)(LONG_PTR)value;
}

static void ok(void)
{
    printf("ok\n");
    fflush(stdout);
}

static void error(const char *what)
{
    printf("error %s (%lu)\n", what, (unsigned long)GetLastError());
    fflush(stdout);
}

static void children(HWND host)
{
    int count = 0;
    for (HWND child = GetWindow(host, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        printf(count++ ? " %ld" : "%ld", (long)(LONG_PTR)child);
    printf(count ? "\n" : "none\n");
    ok();
}

static void child(HWND host, HWND window)
{
    RECT rect;
    if (!IsWindow(window) || !GetWindowRect(window, &rect)) {
        error("no such window");
        return;
    }
    /* From screen coordinates to the host's client coordinates. */
    MapWindowPoints(NULL, host, (POINT *)&rect, 2);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    /* GetParent gives the owner of a window without WS_CHILD: the tree's parent is wanted. */
    printf("parent %ld foreign %d visible %d x %ld y %ld width %ld height %ld\n",
           (long)(LONG_PTR)GetAncestor(window, GA_PARENT), pid != GetCurrentProcessId(),
           IsWindowVisible(window) ? 1 : 0, rect.left, rect.top, rect.right - rect.left,
           rect.bottom - rect.top);
    ok();
}

static void find(char *title)
{
    title[strcspn(title, "\r\n")] = '\0';
    wchar_t wide[256];
    if (!MultiByteToWideChar(CP_UTF8, 0, title, -1, wide, 256)) {
        error("bad title");
        return;
    }
    HWND window = FindWindowW(NULL, wide);
    if (!window) {
        error("no such window");
        return;
    }
    printf("%ld\n", (long)(LONG_PTR)window);
    ok();
}

int main(int argc, char **argv)
{
    struct start start = {
        argc > 2 ? atoi(argv[1]) : 200, argc > 2 ? atoi(argv[2]) : 150,
        argc > 4 ? atoi(argv[3]) : 0, argc > 4 ? atoi(argv[4]) : 0, NULL, NULL};
    start.ready = CreateEventW(NULL, TRUE, FALSE, NULL);
    CreateThread(NULL, 0, window_thread, &start, 0, NULL);
    WaitForSingleObject(start.ready, INFINITE);
    HWND host = start.window;
    if (!host) {
        fprintf(stderr, "preview_host: cannot create the window (%lu)\n",
                (unsigned long)GetLastError());
        return 1;
    }
    printf("%ld\n", (long)(LONG_PTR)host);
    fflush(stdout);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        char command[32] = "";
        long a = 0, b = 0, c = 0;
        int fields = sscanf(line, "%31s %ld %ld %ld", command, &a, &b, &c);
        if (fields < 1)
            continue;
        if (!strcmp(command, "children")) {
            children(host);
        } else if (!strcmp(command, "child") && fields == 2) {
            child(host, handle(a));
        } else if (!strcmp(command, "client")) {
            RECT rect;
            if (GetClientRect(host, &rect)) {
                printf("width %ld height %ld\n", rect.right, rect.bottom);
                ok();
            } else {
                error("no host");
            }
        } else if (!strcmp(command, "resize") && fields == 3) {
            if (SendMessageW(host, HOST_RESIZE, (WPARAM)a, (LPARAM)b))
                ok();
            else
                error("resize failed");
        } else if (!strcmp(command, "send") && fields == 4) {
            DWORD_PTR result = 0;
            /* Bounded, so that a receiver that hangs shows as an error, not a hung host. */
            if (SendMessageTimeoutW(handle(a), (UINT)b, (WPARAM)c, 0, SMTO_NORMAL, 20000,
                                    &result)) {
                printf("result %lld\n", (long long)result);
                ok();
            } else {
                error("send failed");
            }
        } else if (!strcmp(command, "find")) {
            find(line + strlen(command) + 1);
        } else if (!strcmp(command, "destroy")) {
            if (SendMessageW(host, HOST_DESTROY, 0, 0))
                ok();
            else
                error("destroy failed");
        } else {
            printf("error unknown command\n");
            fflush(stdout);
        }
    }
    return 0;
}
