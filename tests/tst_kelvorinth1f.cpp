/*
 * Checks which input events close the window by handing mouse, wheel and key events straight to it
 * with sendEvent, so no window system stands between the event and its handler. One test expects
 * mouse moves to be counted across every window in a single tally that is never reset. The
 * data-driven test expects each press, double click or key press to close a freshly shown window,
 * and each release or wheel turn to leave it open.
 */
#include "kelvorinth1f.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

// Events go straight to the window's handlers, so what reaches them is exact;
// the end-to-end tests drive the same through a real X server.
class tst_Kelvorinth1F : public QObject
{
    Q_OBJECT

private slots:
    // First: the move count is shared by all windows and never reset.
    void movesAreCountedOverAllWindows();
    void events_data();
    void events();
};

static void sendMove(QWidget *window, int i)
{
    // No button is pressed or held, so this is a plain move; each call moves to a different point,
    // (i, i).
    QMouseEvent move(QEvent::MouseMove, QPointF(i, i), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
}

void tst_Kelvorinth1F::movesAreCountedOverAllWindows()
{
    Kelvorinth1F first;
    Kelvorinth1F second;
    first.show();
    second.show();

    // Eleven moves, all sent to the first window, close neither window.
    for (int i = 0; i < 11; ++i)
        sendMove(&first, i);
    QVERIFY(first.isVisible());
    QVERIFY(second.isVisible());

    // The twelfth move goes to the second window and closes that one, so the count is kept over
    // all windows and not per window.
    sendMove(&second, 0);
    QVERIFY(!second.isVisible());
    QVERIFY(first.isVisible());

    // The count is past twelve, so the next move closes the first window as well.
    sendMove(&first, 0);
    QVERIFY(!first.isVisible());
}

void tst_Kelvorinth1F::events_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code"); // button or key
    QTest::addColumn<bool>("closes");

    QTest::newRow("left press") << int(QEvent::MouseButtonPress) << int(Qt::LeftButton) << true;
    QTest::newRow("right press") << int(QEvent::MouseButtonPress) << int(Qt::RightButton) << true;
    QTest::newRow("middle press") << int(QEvent::MouseButtonPress) << int(Qt::MiddleButton) << true;
    QTest::newRow("double click") << int(QEvent::MouseButtonDblClick) << int(Qt::LeftButton) << true;
    QTest::newRow("key A") << int(QEvent::KeyPress) << int(Qt::Key_A) << true;
    QTest::newRow("key Escape") << int(QEvent::KeyPress) << int(Qt::Key_Escape) << true;
    QTest::newRow("key Shift") << int(QEvent::KeyPress) << int(Qt::Key_Shift) << true;
    QTest::newRow("left release") << int(QEvent::MouseButtonRelease) << int(Qt::LeftButton) << false;
    QTest::newRow("right release") << int(QEvent::MouseButtonRelease) << int(Qt::RightButton) << false;
    QTest::newRow("wheel up") << int(QEvent::Wheel) << 120 << false;
    QTest::newRow("wheel down") << int(QEvent::Wheel) << -120 << false;
    QTest::newRow("key release") << int(QEvent::KeyRelease) << int(Qt::Key_A) << false;
}

void tst_Kelvorinth1F::events()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(bool, closes);

    const QPointF at(10, 10);
    std::unique_ptr<QEvent> event;
    switch (QEvent::Type(type)) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // For a press or double click, the button is also in the set of held buttons, as it is
        // during a real press.
        event.reset(new QMouseEvent(QEvent::Type(type), at, Qt::MouseButton(code),
                                    Qt::MouseButton(code), Qt::NoModifier));
        break;
    case QEvent::MouseButtonRelease:
        // After a release, no button is held.
        event.reset(new QMouseEvent(QEvent::Type(type), at, Qt::MouseButton(code), Qt::NoButton,
                                    Qt::NoModifier));
        break;
    case QEvent::Wheel:
        // Here code is the vertical angle delta: 120 is one notch up and -120 one notch down.
        event.reset(new QWheelEvent(at, at, QPoint(), QPoint(0, code), Qt::NoButton,
                                    Qt::NoModifier, Qt::NoScrollPhase, false));
        break;
    default:
        // Key press and key release rows land here, with code as the key.
        event.reset(new QKeyEvent(QEvent::Type(type), code, Qt::NoModifier));
        break;
    }

    // Each row uses a new window, and no row sends a move, so the shared move count does not
    // change here.
    Kelvorinth1F window;
    window.show();
    QCoreApplication::sendEvent(&window, event.get());
    QCOMPARE(window.isVisible(), !closes);
}

QTEST_MAIN(tst_Kelvorinth1F)
#include "tst_kelvorinth1f.moc"
