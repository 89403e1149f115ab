#include "kelvorinth2f.h"
#include "platform.h"

#include <QByteArray>
#include <QtTest>

// Runs offscreen, where no window can hold the preview: the host and its
// messages are covered end to end under a real X server (tests/e2e).
class tst_Kelvorinth2F : public QObject
{
    Q_OBJECT

private slots:
    void withoutHostKeepsOwnGeometry();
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

void tst_Kelvorinth2F::withoutHostKeepsOwnGeometry()
{
    const QtAsteroids plain(nullptr);
    Preview preview(platform::toWindowHandle(0));
    QCOMPARE(preview.geometry(), plain.geometry());
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.size(), plain.size());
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
