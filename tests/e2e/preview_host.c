/* A host window for the preview tests, standing in for the settings page that
 * starts a screen saver with "/p <handle>". It creates and maps one window,
 * prints its id in decimal, then obeys one command a line on stdin, answering
 * each with "ok" (or "error <code>") once the server has carried it out:
 *
 *   resize W H        resize the host
 *   children          print the ids of the host's child windows, or "none"
 *   syscommand ID     send ID the system-command ClientMessage
 *   netwmstate ID     send ID a _NET_WM_STATE ClientMessage (add fullscreen)
 *   close ID          send ID the WM_PROTOCOLS / WM_DELETE_WINDOW close request
 *   message ID TYPE   send ID a ClientMessage whose type is the atom number TYPE
 *   destroy           destroy the host
 *   dead              print the id of a window made and destroyed at once
 *   pixmap            print the id of a new pixmap, which is no window
 *   inputonly         print the id of a new input-only window, which shows nothing
 *
 * Usage: preview_host [WIDTH HEIGHT [X Y]]; the host's background is blue
 * (0x0000ff), so any part of it that the preview leaves uncovered shows.
 * It ends at the end of its input.
 */
#include <xcb/xcb.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static xcb_connection_t *c;

static xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

/* Waits for the server to have handled everything sent so far. */
static void sync_server(void)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
}

static void answer(xcb_generic_error_t *error)
{
    if (error)
        printf("error %d\n", error->error_code);
    else
        printf("ok\n");
    free(error);
    fflush(stdout);
}

static xcb_generic_error_t *send_client_message(xcb_window_t to, xcb_atom_t type,
                                                uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3)
{
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = to;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    /* No event mask: delivered to the client that created the window. */
    return xcb_request_check(c, xcb_send_event_checked(c, 0, to, XCB_EVENT_MASK_NO_EVENT,
                                                       (const char *)&event));
}

static void children(xcb_window_t host)
{
    xcb_generic_error_t *error = NULL;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, host), &error);
    if (!tree) {
        answer(error);
        return;
    }
    int count = xcb_query_tree_children_length(tree);
    xcb_window_t *ids = xcb_query_tree_children(tree);
    if (count == 0)
        printf("none");
    for (int i = 0; i < count; ++i)
        printf(i ? " %u" : "%u", ids[i]);
    printf("\n");
    free(tree);
    answer(NULL);
}

int main(int argc, char **argv)
{
    uint16_t width = argc > 2 ? (uint16_t)atoi(argv[1]) : 200;
    uint16_t height = argc > 2 ? (uint16_t)atoi(argv[2]) : 150;
    int16_t x = argc > 4 ? (int16_t)atoi(argv[3]) : 0;
    int16_t y = argc > 4 ? (int16_t)atoi(argv[4]) : 0;

    c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "preview_host: cannot open display\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t host = xcb_generate_id(c);
    const uint32_t values[] = {0x0000ffu};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, host, screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    const char title[] = "Kelvorinth preview host";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, host, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(c, host);
    sync_server();

    const xcb_atom_t sys_command = atom("_KELVORINTH_SYSCOMMAND");
    const xcb_atom_t net_wm_state = atom("_NET_WM_STATE");
    const xcb_atom_t fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t delete_window = atom("WM_DELETE_WINDOW");

    printf("%u\n", host);
    fflush(stdout);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        char command[32] = "";
        unsigned long a = 0, b = 0;
        int fields = sscanf(line, "%31s %lu %lu", command, &a, &b);
        if (fields < 1)
            continue;
        xcb_window_t to = (xcb_window_t)a;
        if (!strcmp(command, "resize") && fields == 3) {
            const uint32_t size[] = {(uint32_t)a, (uint32_t)b};
            answer(xcb_request_check(c, xcb_configure_window_checked(
                c, host, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size)));
        } else if (!strcmp(command, "children")) {
            children(host);
        } else if (!strcmp(command, "syscommand") && fields == 2) {
            /* 0xF060 is SC_CLOSE; any command code is to close the preview. */
            answer(send_client_message(to, sys_command, 0xF060, 0, 0, 0));
        } else if (!strcmp(command, "netwmstate") && fields == 2) {
            answer(send_client_message(to, net_wm_state, 1, fullscreen, 0, 1));
        } else if (!strcmp(command, "close") && fields == 2) {
            answer(send_client_message(to, protocols, delete_window, XCB_CURRENT_TIME, 0, 0));
        } else if (!strcmp(command, "message") && fields == 3) {
            answer(send_client_message(to, (xcb_atom_t)b, 0, 0, 0, 0));
        } else if (!strcmp(command, "destroy")) {
            answer(xcb_request_check(c, xcb_destroy_window_checked(c, host)));
        } else if (!strcmp(command, "dead")) {
            xcb_window_t dead = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, dead, screen->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, NULL);
            xcb_destroy_window(c, dead);
            sync_server();
            printf("%u\n", dead);
            answer(NULL);
        } else if (!strcmp(command, "inputonly")) {
            xcb_window_t input = xcb_generate_id(c);
            xcb_create_window(c, 0, input, screen->root, 0, 0, 16, 16, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, NULL);
            sync_server();
            printf("%u\n", input);
            answer(NULL);
        } else if (!strcmp(command, "pixmap")) {
            xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, 16, 16);
            sync_server();
            printf("%u\n", pixmap);
            answer(NULL);
        } else {
            printf("error unknown command\n");
            fflush(stdout);
        }
    }
    xcb_disconnect(c);
    return 0;
}
