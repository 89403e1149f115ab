#include "platform.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Runs on a real X server (tests/e2e/test_window_icon.py starts one): every
// kind of window that the program makes gets the executable's icon as
// _NET_WM_ICON, read back from the server, before anyone looks at it.
class tst_WindowIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shownWindow_data();
    void shownWindow();
    void colourChooser();
    void foreignWindowKeepsItsOwn();

private:
    QVector<quint32> icon(WId window);
    QVector<quint32> expected;
};

enum class Kind { Widget, FullScreen, Frameless, Dialog };

// ms; the toolkit's 5 s default is short for a sanitizer build on a busy machine.
static const int exposeTimeout = 30000;
Q_DECLARE_METATYPE(Kind)

// _NET_WM_ICON as the .ico file gives it: width, height, ARGB rows from the top.
static QVector<quint32> iconFromFile(const QByteArray &ico)
{
    auto at32 = [&ico](int offset) {
        return quint32(quint8(ico[offset])) | quint32(quint8(ico[offset + 1])) << 8
            | quint32(quint8(ico[offset + 2])) << 16 | quint32(quint8(ico[offset + 3])) << 24;
    };
    const int image = int(at32(18));
    const int width = int(at32(image + 4));
    const int height = int(at32(image + 8)) / 2;
    const int pixels = image + 40;
    QVector<quint32> result{quint32(width), quint32(height)};
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const int p = pixels + 4 * (y * width + x);
            // BGRA in the file.
            result << (quint32(quint8(ico[p + 3])) << 24 | quint32(quint8(ico[p + 2])) << 16
                       | quint32(quint8(ico[p + 1])) << 8 | quint32(quint8(ico[p])));
        }
    }
    return result;
}

QVector<quint32> tst_WindowIcon::icon(WId window)
{
    xcb_connection_t *c = QX11Info::connection();
    static const char name[] = "_NET_WM_ICON";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    QVector<quint32> values;
    if (!atom)
        return values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), atom->atom, XCB_ATOM_CARDINAL, 0, 1 << 16),
        nullptr);
    std::free(atom);
    if (reply && reply->format == 32) {
        const quint32 *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values << data[i];
    }
    std::free(reply);
    return values;
}

void tst_WindowIcon::initTestCase()
{
    QVERIFY(QX11Info::isPlatformX11());
    QFile file(QStringLiteral(KELVORINTH_ICO));
    QVERIFY(file.open(QIODevice::ReadOnly));
    expected = iconFromFile(file.readAll());
    QCOMPARE(expected.size(), 2 + 32 * 32);
    platform::installWindowIcon();
}

void tst_WindowIcon::shownWindow_data()
{
    QTest::addColumn<Kind>("kind");

    QTest::newRow("top-level widget") << Kind::Widget;
    QTest::newRow("full-screen widget") << Kind::FullScreen;
    QTest::newRow("frameless stay-on-top widget") << Kind::Frameless;
    QTest::newRow("dialog") << Kind::Dialog;
}

void tst_WindowIcon::shownWindow()
{
    QFETCH(Kind, kind);

    std::unique_ptr<QWidget> window;
    switch (kind) {
    case Kind::Widget:
    case Kind::FullScreen:
        window.reset(new QWidget);
        break;
    case Kind::Frameless:
        window.reset(new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
        break;
    case Kind::Dialog:
        window.reset(new QDialog);
        break;
    }
    window->resize(200, 100);
    if (kind == Kind::FullScreen)
        window->showFullScreen();
    else
        window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), exposeTimeout));
    QCOMPARE(icon(window->winId()), expected);
}

void tst_WindowIcon::colourChooser()
{
    // As the colour button opens it: modal, from the static call. The icon is
    // read while the chooser is open; its window is gone once the call returns.
    bool opened = false;
    QVector<quint32> chooserIcon;
    QTimer::singleShot(0, [this, &opened, &chooserIcon]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        opened = true;
        chooserIcon = icon(modal->winId());
        QTimer::singleShot(0, modal, SLOT(reject()));
    });
    QColorDialog::getColor(Qt::green);
    QVERIFY(opened);
    QCOMPARE(chooserIcon, expected);
}

void tst_WindowIcon::foreignWindowKeepsItsOwn()
{
    // A window of another program, as the preview's host is.
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t host = xcb_generate_id(c);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, host, screen->root, 0, 0, 160, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, host);
    xcb_flush(c);

    std::unique_ptr<QWindow> foreign(QWindow::fromWinId(host));
    QVERIFY(foreign);
    foreign->show();
    QWidget child;
    child.resize(80, 60);
    child.winId();
    child.windowHandle()->setParent(foreign.get());
    child.show();
    QVERIFY(QTest::qWaitForWindowExposed(&child, exposeTimeout));

    QCOMPARE(icon(host), QVector<quint32>());
    xcb_destroy_window(c, host);
    xcb_flush(c);
}

QTEST_MAIN(tst_WindowIcon)
#include "tst_windowicon.moc"
