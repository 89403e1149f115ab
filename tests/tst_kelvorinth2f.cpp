#include "kelvorinth2f.h"
#include "platform.h"

#include <QByteArray>
#include <QWidget>
#include <QtTest>

// Runs offscreen here, where no window can hold the preview: the host and its
// messages are covered end to end under a real X server (tests/e2e), and on
// real Win32 windows by tst_platform_win32. The Windows build runs this on
// the toolkit's windows platform, with the platform's own window placement.
class tst_Kelvorinth2F : public QObject
{
    Q_OBJECT

private slots:
    void withoutHostAtScreenCorner_data();
    void withoutHostAtScreenCorner();
    void otherMessagesCloseNothing_data();
    void otherMessagesCloseNothing();
};

namespace {

// Reaches the hook as the toolkit does, through the base's protected function.
class Preview : public Kelvorinth2F
{
public:
    using Kelvorinth2F::Kelvorinth2F;
    using Kelvorinth2F::nativeEvent;
};

} // namespace

void tst_Kelvorinth2F::withoutHostAtScreenCorner_data()
{
    QTest::addColumn<bool>("destroyed");

    QTest::newRow("handle 0") << false;
    QTest::newRow("a destroyed window") << true;
}

void tst_Kelvorinth2F::withoutHostAtScreenCorner()
{
    QFETCH(bool, destroyed);

    platform::WindowHandle host = platform::toWindowHandle(0);
    if (destroyed) {
        QWidget gone;
        host = platform::toWindowHandle(static_cast<std::intptr_t>(gone.winId()));
    }
    // The toolkit's default size, at the top-left corner of the screen.
    const QtAsteroids plain(nullptr);
    const QRect corner(QPoint(0, 0), plain.size());
    Preview preview(host);
    QCOMPARE(preview.geometry(), corner);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // Where the window system put it, not only where the toolkit meant it.
    QCOMPARE(preview.geometry(), corner);
    QCOMPARE(preview.mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
}

void tst_Kelvorinth2F::otherMessagesCloseNothing_data()
{
    QTest::addColumn<bool>("null");

    QTest::newRow("null message") << true;
    // WM_NULL on Windows; on X11 an error record, which is no event at all.
    QTest::newRow("all zero bytes") << false;
}

void tst_Kelvorinth2F::otherMessagesCloseNothing()
{
    QFETCH(bool, null);

    Preview preview(platform::toWindowHandle(0));
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // Larger than any platform's message record.
    alignas(8) unsigned char zeros[64] = {};
    void *message = null ? nullptr : zeros;
    long result = 7;
    QCOMPARE(preview.nativeEvent(QByteArray("xcb_generic_event_t"), message, &result), false);
    QVERIFY(preview.isVisible());
    QCOMPARE(result, 7L);
}

QTEST_MAIN(tst_Kelvorinth2F)
#include "tst_kelvorinth2f.moc"
