#include "kelvorinth1f.h"
#include "kelvorinth2f.h"
#include "platform.h"

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QSignalSpy>
#include <QVector>
#include <QWidget>
#include <QtTest>

#include <windows.h>

#include <algorithm>
#include <memory>

// The Win32 side of the platform layer on real windows of this process: plain
// Win32 host windows, and the toolkit's own windows on its windows platform.
// Built for Windows only and run there, or under Wine, which stands in for
// it; where Wine does not do what Windows does, the row says so.
class tst_PlatformWin32 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void setParentToHost();
    void setParentToTopLevel_data();
    void setParentToTopLevel();
    void setParentToGoneHost();
    void clientRect_data();
    void clientRect();

    void queuedMessages_data();
    void queuedMessages();
    void toolkitMessages();

    void previewInHost_data();
    void previewInHost();
    void emptyHost();

    void runningFlag_data();
    void runningFlag();

    void windowIcon_data();
    void windowIcon();
};

namespace {

const wchar_t hostClass[] = L"KelvorinthTestHost";

// A host as another program makes one: a plain Win32 window of its own class,
// hidden unless style says otherwise (showing costs time under Wine).
HWND createHost(int width, int height, DWORD style = WS_POPUP)
{
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    return CreateWindowExW(0, hostClass, L"host", style, 100, 100, frame.right - frame.left,
                           frame.bottom - frame.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

HWND parentOf(HWND window)
{
    return GetAncestor(window, GA_PARENT);
}

HWND handleOf(const QWidget &widget)
{
    return reinterpret_cast<HWND>(widget.winId());
}

// Where window lies in host's client area, as the window system has it.
QRect placeIn(HWND window, HWND host)
{
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, host, reinterpret_cast<POINT *>(&client), 2);
    return QRect(QPoint(int(client.left), int(client.top)),
                 QSize(int(client.right - client.left), int(client.bottom - client.top)));
}

bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Records every message that the toolkit hands to the widget's hook, with the
// platform layer's verdict on it; handles what it judges a close, as the
// preview does, and leaves the rest to the toolkit.
class Probe : public QWidget
{
public:
    struct Record {
        UINT message;
        bool closes;
    };
    QVector<Record> records;

    int count(UINT message) const
    {
        return static_cast<int>(std::count_if(records.begin(), records.end(),
                                               [message](const Record &r) { return r.message == message; }));
    }

protected:
    bool nativeEvent(const QByteArray &, void *message, long *) override
    {
        const bool closes = platform::isDestroyOrSysCommand(
            message, platform::toWindowHandle(static_cast<std::intptr_t>(internalWinId())));
        records.append({static_cast<const MSG *>(message)->message, closes});
        return closes;
    }
};

} // namespace

void tst_PlatformWin32::initTestCase()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = hostClass;
    QVERIFY(RegisterClassExW(&windowClass) != 0);
    qRegisterMetaType<QImage *>();
}

void tst_PlatformWin32::setParentToHost()
{
    const HWND host = createHost(300, 200);
    const HWND child = createHost(50, 40);
    QVERIFY(host && child);
    QCOMPARE(parentOf(child), GetDesktopWindow());

    platform::setParent(child, host);
    QCOMPARE(parentOf(child), host);
    // Destroyed with its host, as the preview's window is.
    DestroyWindow(host);
    QVERIFY(!IsWindow(child));
}

void tst_PlatformWin32::setParentToTopLevel_data()
{
    QTest::addColumn<bool>("desktop");

    QTest::newRow("the desktop") << true;
    QTest::newRow("null") << false;
}

void tst_PlatformWin32::setParentToTopLevel()
{
    QFETCH(bool, desktop);

    const HWND host = createHost(300, 200);
    const HWND child = createHost(50, 40);
    platform::setParent(child, host);
    QCOMPARE(parentOf(child), host);

    platform::setParent(child, desktop ? GetDesktopWindow() : nullptr);
    QCOMPARE(parentOf(child), GetDesktopWindow());
    DestroyWindow(host);
    QVERIFY(IsWindow(child));
    DestroyWindow(child);
}

void tst_PlatformWin32::setParentToGoneHost()
{
    const HWND host = createHost(300, 200);
    const HWND gone = createHost(300, 200);
    const HWND child = createHost(50, 40);
    platform::setParent(child, host);
    DestroyWindow(gone);

    platform::setParent(child, gone);
    QCOMPARE(parentOf(child), host);
    DestroyWindow(host);
}

void tst_PlatformWin32::clientRect_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QRect>("rect");

    // A sentinel that a failed call must leave as it is.
    const QRect untouched(1, 2, 3, 4);
    QTest::newRow("live borderless window") << 0 << true << QRect(0, 0, 300, 200);
    QTest::newRow("live framed window: the client area only") << 1 << true << QRect(0, 0, 300, 200);
    QTest::newRow("destroyed window") << 2 << false << untouched;
    QTest::newRow("null") << 3 << false << untouched;
}

void tst_PlatformWin32::clientRect()
{
    QFETCH(int, kind);
    QFETCH(bool, ok);
    QFETCH(QRect, rect);

    HWND window = nullptr;
    if (kind != 3)
        window = createHost(300, 200, kind == 1 ? WS_OVERLAPPEDWINDOW : WS_POPUP);
    if (kind == 2)
        DestroyWindow(window);

    platform::Rect client{1, 2, 1 + 3, 2 + 4};
    QCOMPARE(platform::getClientRect(window, &client), ok);
    QCOMPARE(QRect(QPoint(int(client.left), int(client.top)),
                   QPoint(int(client.right) - 1, int(client.bottom) - 1)),
             rect);
    if (kind < 2)
        DestroyWindow(window);
}

void tst_PlatformWin32::queuedMessages_data()
{
    QTest::addColumn<uint>("message");
    QTest::addColumn<quintptr>("wParam");
    QTest::addColumn<bool>("closes");

    QTest::newRow("WM_SYSCOMMAND SC_CLOSE") << uint(WM_SYSCOMMAND) << quintptr(SC_CLOSE) << true;
    QTest::newRow("WM_SYSCOMMAND SC_SCREENSAVE") << uint(WM_SYSCOMMAND) << quintptr(SC_SCREENSAVE) << true;
    QTest::newRow("WM_SYSCOMMAND of no known command") << uint(WM_SYSCOMMAND) << quintptr(0x1234) << true;
    QTest::newRow("WM_DESTROY") << uint(WM_DESTROY) << quintptr(0) << true;
    QTest::newRow("WM_CLOSE") << uint(WM_CLOSE) << quintptr(0) << false;
    QTest::newRow("WM_NCDESTROY") << uint(WM_NCDESTROY) << quintptr(0) << false;
    QTest::newRow("WM_MOUSEMOVE") << uint(WM_MOUSEMOVE) << quintptr(0) << false;
    QTest::newRow("WM_LBUTTONDOWN") << uint(WM_LBUTTONDOWN) << quintptr(MK_LBUTTON) << false;
    QTest::newRow("WM_KEYDOWN") << uint(WM_KEYDOWN) << quintptr(VK_ESCAPE) << false;
    QTest::newRow("WM_SIZE") << uint(WM_SIZE) << quintptr(SIZE_RESTORED) << false;
    QTest::newRow("WM_NULL") << uint(WM_NULL) << quintptr(0) << false;
    QTest::newRow("WM_USER") << uint(WM_USER) << quintptr(0) << false;
}

void tst_PlatformWin32::queuedMessages()
{
    QFETCH(uint, message);
    QFETCH(quintptr, wParam);
    QFETCH(bool, closes);

    // The record as the system's queue gives it, the toolkit not involved.
    const HWND window = createHost(50, 40);
    QVERIFY(PostMessageW(window, message, wParam, 0));
    MSG record{};
    QVERIFY(PeekMessageW(&record, window, message, message, PM_REMOVE));
    QCOMPARE(uint(record.message), message);
    QCOMPARE(record.hwnd, window);
    QCOMPARE(platform::isDestroyOrSysCommand(&record, window), closes);
    DestroyWindow(window);
}

void tst_PlatformWin32::toolkitMessages()
{
    // The records that the toolkit hands to a widget's hook inside a host,
    // from its creation to its destruction with the host.
    const HWND host = createHost(300, 200, WS_POPUP | WS_VISIBLE);
    Probe probe;
    platform::setParent(platform::toWindowHandle(static_cast<std::intptr_t>(probe.winId())), host);
    probe.resize(100, 80);
    probe.show();
    const HWND own = handleOf(probe);
    QCOMPARE(parentOf(own), host);
    QVERIFY(!probe.records.isEmpty());

    SendMessageW(own, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(own, WM_SYSCOMMAND, 0x1234, 0);
    QTRY_COMPARE(probe.count(WM_SYSCOMMAND), 2);
    SendMessageW(own, WM_CLOSE, 0, 0);
    QCOMPARE(probe.count(WM_CLOSE), 1);
    QCOMPARE(probe.count(WM_DESTROY), 0);
    DestroyWindow(host);
    QVERIFY(!IsWindow(own));
    QCOMPARE(probe.count(WM_DESTROY), 1);

    int others = 0;
    for (const Probe::Record &record : qAsConst(probe.records)) {
        const bool closes = record.message == WM_DESTROY || record.message == WM_SYSCOMMAND;
        QVERIFY2(record.closes == closes, qPrintable(QString("message 0x%1 judged %2")
                                                         .arg(record.message, 0, 16)
                                                         .arg(record.closes ? "a close" : "no close")));
        others += closes ? 0 : 1;
    }
    QVERIFY2(others > 5, qPrintable(QString("only %1 other messages").arg(others)));
    QCOMPARE(platform::isDestroyOrSysCommand(nullptr, own), false);
}

void tst_PlatformWin32::previewInHost_data()
{
    QTest::addColumn<int>("ending");

    QTest::newRow("host destroyed") << 0;
    QTest::newRow("system command sent") << 1;
    QTest::newRow("system command posted") << 2;
}

void tst_PlatformWin32::previewInHost()
{
    QFETCH(int, ending);

    const HWND host = createHost(300, 200, WS_POPUP | WS_VISIBLE);
    Kelvorinth2F preview(host);
    const HWND own = handleOf(preview);
    QCOMPARE(parentOf(own), host);
    // As the constructor leaves it: at (0, 0), the size of the client area.
    QCOMPARE(preview.geometry(), QRect(0, 0, 300, 200));
    preview.show();
    QVERIFY(preview.isVisible());
    // Placed at the corner of the host's client area, and covering it.
    QCOMPARE(placeIn(own, host), QRect(0, 0, 300, 200));
    // The toolkit takes it for a top-level window and counts in screen
    // coordinates, which the host's client area starts at.
    POINT origin{0, 0};
    ClientToScreen(host, &origin);
    QCOMPARE(preview.geometry(), QRect(int(origin.x), int(origin.y), 300, 200));

    // The host changes size: the preview keeps its first place and size.
    SetWindowPos(host, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    QCoreApplication::processEvents();
    QCOMPARE(placeIn(own, host), QRect(0, 0, 300, 200));
    QCOMPARE(preview.size(), QSize(300, 200));

    switch (ending) {
    case 0:
        DestroyWindow(host);
        break;
    case 1:
        // Handled: the platform gets 0 back, whatever the command.
        QCOMPARE(SendMessageW(own, WM_SYSCOMMAND, SC_SCREENSAVE, 0), LRESULT(0));
        break;
    default:
        PostMessageW(own, WM_SYSCOMMAND, 0x1234, 0);
        break;
    }
    QTRY_VERIFY(!preview.isVisible());
    if (ending != 0)
        DestroyWindow(host);
}

void tst_PlatformWin32::emptyHost()
{
    // Only Win32 has windows of no size: the preview takes that size and
    // goes on ticking, with nothing to show.
    const HWND host = createHost(0, 0, WS_POPUP | WS_VISIBLE);
    Kelvorinth2F preview(host);
    QCOMPARE(preview.size(), QSize(0, 0));
    QSignalSpy frames(&preview, SIGNAL(drawEvent(QImage*)));
    preview.show();
    QTRY_VERIFY(frames.count() >= 3);
    QCOMPARE(preview.size(), QSize(0, 0));
    QVERIFY(preview.isVisible());
    DestroyWindow(host);
    QTRY_VERIFY(!preview.isVisible());
}

void tst_PlatformWin32::runningFlag_data()
{
    QTest::addColumn<bool>("window");

    QTest::newRow("the platform call") << false;
    QTest::newRow("a full-screen window's life") << true;
}

void tst_PlatformWin32::runningFlag()
{
    QFETCH(bool, window);

    const auto running = []() {
        BOOL value = 2;
        const BOOL ok = SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &value, 0);
        return ok ? int(value) : -1;
    };
    std::unique_ptr<Kelvorinth1F> saver;
    if (window)
        saver.reset(new Kelvorinth1F);
    else
        platform::setScreenSaverRunning(true);
    const int afterSet = running();
    if (window)
        saver.reset();
    else
        platform::setScreenSaverRunning(false);
    const int afterClear = running();

    if (underWine() && afterSet != 1)
        QSKIP(qPrintable(QString("Wine does not keep SPI_SETSCREENSAVERRUNNING: SPI_GETSCREENSAVERRUNNING "
                                 "gave %1 after set, %2 after clear (1 true, 0 false, -1 call failed)")
                             .arg(afterSet).arg(afterClear)));
    QCOMPARE(afterSet, 1);
    QCOMPARE(afterClear, 0);
}

void tst_PlatformWin32::windowIcon_data()
{
    QTest::addColumn<int>("kind");

    QTest::newRow("plain widget") << 0;
    QTest::newRow("frameless, on top") << 1;
    QTest::newRow("dialog") << 2;
    QTest::newRow("full screen") << 3;
}

void tst_PlatformWin32::windowIcon()
{
    QFETCH(int, kind);

    // The executable's own icon IDI_ICON1, its 32 by 32 image: a bitmap
    // header, then BGRA rows bottom-up.
    // RT_GROUP_ICON and RT_ICON, wide, as UNICODE is not defined here.
    const HRSRC group = FindResourceW(nullptr, L"IDI_ICON1", MAKEINTRESOURCEW(14));
    QVERIFY(group);
    const int id = LookupIconIdFromDirectoryEx(
        static_cast<PBYTE>(LockResource(LoadResource(nullptr, group))), TRUE, 32, 32, LR_DEFAULTCOLOR);
    const HRSRC image = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
    QVERIFY(image);
    QVERIFY(SizeofResource(nullptr, image) >= 40 + 32 * 32 * 4);
    const QByteArray expected(static_cast<const char *>(LockResource(LoadResource(nullptr, image))) + 40,
                              32 * 32 * 4);

    std::unique_ptr<QWidget> widget;
    switch (kind) {
    case 0:
        widget.reset(new QWidget);
        break;
    case 1:
        widget.reset(new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
        break;
    case 2:
        widget.reset(new QDialog);
        break;
    default:
        widget.reset(new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
        break;
    }
    if (kind == 3)
        widget->showFullScreen();
    else
        widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(handleOf(*widget), GCLP_HICON));
    QVERIFY(icon);
    QVERIFY(GetClassLongPtrW(handleOf(*widget), GCLP_HICONSM) != 0);

    ICONINFO info{};
    QVERIFY(GetIconInfo(icon, &info));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = 32;
    format.bmiHeader.biHeight = 32; // bottom-up, as in the file
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    QByteArray pixels(32 * 32 * 4, '\0');
    const HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, 32, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    QCOMPARE(rows, 32);
    QCOMPARE(pixels, expected);
}

QTEST_MAIN(tst_PlatformWin32)
#include "tst_platform_win32.moc"
