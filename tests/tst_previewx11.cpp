#include "kelvorinth2f.h"
#include "platform.h"

#include <QRegularExpression>
#include <QVector>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

// Runs on a real X server (tests/e2e/test_preview_x11.py starts one): the
// preview inside a host window of another client, fed the events that the
// server sends.
namespace {

// ms: generous, for a loaded machine and the sanitizers.
const int deadline = 30000;

// The host: a window of another client, with a connection of its own, as the
// settings page of a screen-saver service is.
class Host
{
public:
    Host()
    {
        c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 320, 240, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, id);
        sync();
    }
    ~Host() { xcb_disconnect(c); }

    bool connected() const { return !xcb_connection_has_error(c); }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    // Sends a 32-byte event to the client that made the window, as the host
    // of a preview sends its messages (no event mask).
    bool send(xcb_window_t to, const void *event)
    {
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_send_event_checked(c, 0, to, XCB_EVENT_MASK_NO_EVENT,
                                      static_cast<const char *>(event)));
        std::free(error);
        return !error;
    }

    bool clientMessage(xcb_window_t to, xcb_atom_t type, uint32_t d0 = 0, uint32_t d1 = 0)
    {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = to;
        event.type = type;
        event.data.data32[0] = d0;
        event.data.data32[1] = d1;
        return send(to, &event);
    }

    void destroy()
    {
        xcb_destroy_window(c, id);
        sync();
    }

    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t *c;
    xcb_window_t id;
};

// One event as the preview's hook saw it, with its answer.
struct Seen {
    int type;
    xcb_window_t window;    // the window the event is about
    xcb_atom_t messageType; // of a ClientMessage
    bool handled;
    bool resultWritten;
};

// Keeps what the hook answers to every event that the toolkit hands it.
class Recorder : public Kelvorinth2F
{
public:
    using Kelvorinth2F::Kelvorinth2F;

    QVector<Seen> seen;

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override
    {
        const long mark = 0x5eed;
        long own = mark;
        const bool handled = Kelvorinth2F::nativeEvent(eventType, message, &own);
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        Seen entry{event->response_type & 0x7f, 0, 0, handled, own != mark};
        switch (entry.type) {
        case XCB_CLIENT_MESSAGE: {
            const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
            entry.window = client->window;
            entry.messageType = client->type;
            break;
        }
        case XCB_DESTROY_NOTIFY:
            entry.window = reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
            break;
        case XCB_KEY_PRESS:
        case XCB_BUTTON_PRESS:
            entry.window = reinterpret_cast<const xcb_key_press_event_t *>(event)->event;
            break;
        case XCB_EXPOSE:
            entry.window = reinterpret_cast<const xcb_expose_event_t *>(event)->window;
            break;
        default:
            break;
        }
        seen << entry;
        Q_UNUSED(result);
        return handled;
    }
};

// The toolkit's reports of X errors, by the resource that each names.
QVector<quint32> reportedErrors;
QtMessageHandler previousHandler = nullptr;

void catchErrors(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    static const QRegularExpression report("XCB error: .*resource id: (\\d+)");
    const QRegularExpressionMatch match = report.match(text);
    if (match.hasMatch())
        reportedErrors << match.captured(1).toUInt();
    previousHandler(type, context, text);
}

} // namespace

enum class Stimulus {
    SysCommand, SysCommandMinimize, NetWmState, OtherType, TypeNone, CloseRequest,
    KeyPress, ButtonPress, Expose, OtherWindowDestroyed, HostDestroyed
};
Q_DECLARE_METATYPE(Stimulus)

class tst_PreviewX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // First: the errors of earlier previews' windows stay out of its way.
    void errorsOnceGone();
    void nativeEvent_data();
    void nativeEvent();
};

void tst_PreviewX11::initTestCase()
{
    QVERIFY(QX11Info::isPlatformX11());
}

// Once the host has taken the preview's window with it, the toolkit's late
// requests for that window fail; their errors are dropped, and only theirs.
void tst_PreviewX11::errorsOnceGone()
{
    previousHandler = qInstallMessageHandler(catchErrors);
    Host host;
    Recorder preview(platform::toWindowHandle(host.id));
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview, deadline));
    const xcb_window_t own = static_cast<xcb_window_t>(preview.internalWinId());

    host.destroy();
    QTRY_VERIFY_WITH_TIMEOUT(!preview.isVisible(), deadline);

    xcb_connection_t *c = QX11Info::connection();
    // As the toolkit's backing store does for a window that went: a graphics
    // context asked for on it (BadDrawable), then used (BadGC), and requests
    // that name the window or the host (BadWindow).
    const xcb_gcontext_t unmade = xcb_generate_id(c);
    xcb_create_gc(c, unmade, own, 0, nullptr);
    xcb_free_gc(c, unmade);
    xcb_map_window(c, own);
    xcb_map_window(c, host.id);
    // None of these is about the preview: each is reported.
    const xcb_gcontext_t otherContext = xcb_generate_id(c);
    xcb_free_gc(c, otherContext);
    const xcb_window_t otherWindow = xcb_generate_id(c);
    xcb_map_window(c, otherWindow);
    xcb_free_gc(c, unmade);
    const xcb_window_t last = xcb_generate_id(c);
    xcb_map_window(c, last);
    xcb_flush(c);

    // Reported in the order made: one that should have been dropped would
    // come between them.
    const QVector<quint32> expected{otherContext, otherWindow, last};
    QTRY_COMPARE_WITH_TIMEOUT(reportedErrors, expected, deadline);
    qInstallMessageHandler(previousHandler);
}

void tst_PreviewX11::nativeEvent_data()
{
    QTest::addColumn<Stimulus>("stimulus");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("closes");

    QTest::newRow("system command") << Stimulus::SysCommand << true << true;
    QTest::newRow("system command of another code") << Stimulus::SysCommandMinimize << true << true;
    QTest::newRow("host destroyed") << Stimulus::HostDestroyed << true << true;
    QTest::newRow("_NET_WM_STATE") << Stimulus::NetWmState << false << false;
    QTest::newRow("message of another type") << Stimulus::OtherType << false << false;
    QTest::newRow("message of type None") << Stimulus::TypeNone << false << false;
    // Left to the toolkit, which closes the window itself.
    QTest::newRow("close request") << Stimulus::CloseRequest << false << true;
    QTest::newRow("key press") << Stimulus::KeyPress << false << false;
    QTest::newRow("button press") << Stimulus::ButtonPress << false << false;
    QTest::newRow("expose") << Stimulus::Expose << false << false;
    QTest::newRow("another window destroyed") << Stimulus::OtherWindowDestroyed << false << false;
}

// The hook answers true, writes no result and closes the preview for a destroy
// of its own window and for a system command, and answers false to every
// other event that the toolkit hands it, the ones the server sends by itself
// included.
void tst_PreviewX11::nativeEvent()
{
    QFETCH(Stimulus, stimulus);
    QFETCH(bool, handled);
    QFETCH(bool, closes);

    Host host;
    Recorder preview(platform::toWindowHandle(host.id));
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview, deadline));
    const xcb_window_t own = static_cast<xcb_window_t>(preview.internalWinId());
    QVERIFY(own != 0);
    const xcb_atom_t sysCommand = host.atom("_KELVORINTH_SYSCOMMAND");
    QVERIFY(sysCommand != XCB_ATOM_NONE);

    // The event that the stimulus makes the server send to the preview.
    int type = XCB_CLIENT_MESSAGE;
    xcb_atom_t messageType = XCB_ATOM_NONE;
    switch (stimulus) {
    case Stimulus::SysCommand:
        messageType = sysCommand;
        QVERIFY(host.clientMessage(own, sysCommand, 0xF060)); // SC_CLOSE
        break;
    case Stimulus::SysCommandMinimize:
        messageType = sysCommand;
        QVERIFY(host.clientMessage(own, sysCommand, 0xF020)); // SC_MINIMIZE
        break;
    case Stimulus::NetWmState:
        messageType = host.atom("_NET_WM_STATE");
        QVERIFY(host.clientMessage(own, messageType, 1, host.atom("_NET_WM_STATE_FULLSCREEN")));
        break;
    case Stimulus::OtherType:
        messageType = host.atom("_KELVORINTH_OTHER");
        QVERIFY(host.clientMessage(own, messageType));
        break;
    case Stimulus::TypeNone:
        QVERIFY(host.clientMessage(own, XCB_ATOM_NONE));
        break;
    case Stimulus::CloseRequest:
        messageType = host.atom("WM_PROTOCOLS");
        QVERIFY(host.clientMessage(own, messageType, host.atom("WM_DELETE_WINDOW")));
        break;
    case Stimulus::KeyPress:
    case Stimulus::ButtonPress: {
        type = stimulus == Stimulus::KeyPress ? XCB_KEY_PRESS : XCB_BUTTON_PRESS;
        xcb_key_press_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = static_cast<uint8_t>(type);
        event.detail = stimulus == Stimulus::KeyPress ? 38 : 1; // a key, the left button
        event.root = QX11Info::appRootWindow();
        event.event = own;
        event.event_x = event.event_y = 10;
        event.same_screen = 1;
        QVERIFY(host.send(own, &event));
        break;
    }
    case Stimulus::Expose: {
        type = XCB_EXPOSE;
        xcb_expose_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_EXPOSE;
        event.window = own;
        event.width = event.height = 10;
        QVERIFY(host.send(own, &event));
        break;
    }
    case Stimulus::OtherWindowDestroyed:
    case Stimulus::HostDestroyed:
        type = XCB_DESTROY_NOTIFY;
        if (stimulus == Stimulus::HostDestroyed) {
            host.destroy();
        } else {
            // About the host, sent to the preview's window.
            xcb_destroy_notify_event_t event;
            std::memset(&event, 0, sizeof event);
            event.response_type = XCB_DESTROY_NOTIFY;
            event.event = own;
            event.window = host.id;
            QVERIFY(host.send(own, &event));
        }
        break;
    }
    const xcb_window_t about = stimulus == Stimulus::OtherWindowDestroyed ? host.id : own;

    const auto received = [&]() {
        for (const Seen &entry : qAsConst(preview.seen)) {
            if (entry.type == type && entry.window == about
                && (type != XCB_CLIENT_MESSAGE || entry.messageType == messageType))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(received(), deadline);
    if (!closes) {
        // Still open once the toolkit has handled everything up to a later event.
        // A ping, which the toolkit answers by itself.
        const xcb_atom_t protocols = host.atom("WM_PROTOCOLS");
        QVERIFY(host.clientMessage(own, protocols, host.atom("_NET_WM_PING")));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(preview.seen.cbegin(), preview.seen.cend(),
                                             [protocols](const Seen &entry) {
            return entry.type == XCB_CLIENT_MESSAGE && entry.messageType == protocols;
        }), deadline);
    }
    // A close request reaches the toolkit's own handling after the hook.
    QTRY_COMPARE_WITH_TIMEOUT(preview.isVisible(), !closes, deadline);

    for (const Seen &entry : qAsConst(preview.seen)) {
        const bool stimulusEvent = entry.type == type && entry.window == about
            && (type != XCB_CLIENT_MESSAGE || entry.messageType == messageType);
        const QString what = QString("event %1 about window %2").arg(entry.type).arg(entry.window);
        QVERIFY2(!entry.resultWritten, qPrintable(what + ": result written"));
        if (stimulusEvent)
            QVERIFY2(entry.handled == handled, qPrintable(what + (handled ? ": not handled" : ": handled")));
        else
            QVERIFY2(!entry.handled, qPrintable(what + ": handled, though the test sent no such event"));
    }
}

QTEST_MAIN(tst_PreviewX11)
#include "tst_previewx11.moc"
