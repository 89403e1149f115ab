#include "qtwidget.h"

#include <QCursor>
#include <QImage>
#include <QMetaMethod>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSizePolicy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The smallest subclass: counts its draw steps and opens the image to the test.
class Canvas : public QtWidget
{
public:
    explicit Canvas(QWidget *parent = nullptr, int *counter = nullptr)
        : QtWidget(parent), frames(counter)
    {
    }

    QImage *picture() const { return image; }

    int paints = 0;

protected:
    void drawFrame() override
    {
        if (frames)
            ++*frames;
    }

    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QtWidget::paintEvent(event);
    }

private:
    int *frames;
};

// Four quadrants of different colours, so that a stretch shows in every corner.
void paintQuadrants(QImage *image)
{
    const int w = image->width();
    const int h = image->height();
    QPainter painter(image);
    painter.fillRect(0, 0, w / 2, h / 2, Qt::red);
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    painter.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
}

// Shows the canvas at that size; resizes of a visible window arrive at once.
void showAt(Canvas &canvas, const QSize &size)
{
    canvas.resize(size);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QCOMPARE(canvas.picture()->size(), size);
}

} // namespace

class tst_QtWidget : public QObject
{
    Q_OBJECT

private slots:
    void construction_data();
    void construction();
    void metaObject();
    void minimumSizeHint();

    void slotTimerDrawsOnce();
    void slotTimerRequestsRepaint();
    void timerTicksWhileNeverShown();
    void noDrawAfterDestruction();
    void paintCopiesImage();

    void resize_data();
    void resize();
    void emptySizeKeepsImageUsable_data();
    void emptySizeKeepsImageUsable();
};

void tst_QtWidget::construction_data()
{
    QTest::addColumn<bool>("child");

    QTest::newRow("top-level window") << false;
    QTest::newRow("child widget") << true;
}

void tst_QtWidget::construction()
{
    QFETCH(bool, child);

    QWidget parent;
    int frames = 0;
    Canvas canvas(child ? &parent : nullptr, &frames);

    QCOMPARE(canvas.isWindow(), !child);
    QCOMPARE(int(canvas.windowFlags() & ~Qt::WindowType_Mask), 0x40800);
    QVERIFY(canvas.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(canvas.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(canvas.cursor().shape(), Qt::BlankCursor);
    QVERIFY(canvas.testAttribute(Qt::WA_MouseTracking));
    QCOMPARE(canvas.sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));

    // Before any resize the image has the toolkit's initial widget size.
    QVERIFY(canvas.picture());
    QCOMPARE(canvas.picture()->size(), canvas.size());
    QCOMPARE(canvas.picture()->format(), QImage::Format_ARGB32);
    // Opaque black until the first draw step, so that an early paint shows
    // the field's background and not whatever the allocator left there.
    QImage black(canvas.size(), QImage::Format_ARGB32);
    black.fill(qRgb(0, 0, 0));
    QCOMPARE(*canvas.picture(), black);

    const QList<QTimer *> timers = canvas.findChildren<QTimer *>();
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first()->interval(), 40);
    QVERIFY(timers.first()->isActive());
    QVERIFY(!timers.first()->isSingleShot());
    QCOMPARE(timers.first()->timerType(), Qt::CoarseTimer);

    // Ticks come only from the event loop, after every constructor.
    QCOMPARE(frames, 0);
}

void tst_QtWidget::metaObject()
{
    const QMetaObject &meta = QtWidget::staticMetaObject;
    QCOMPARE(meta.className(), "QtWidget");
    QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 2);
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
    QCOMPARE(meta.classInfoCount(), 0);

    const QMetaMethod signal = meta.method(meta.methodOffset());
    QCOMPARE(signal.methodSignature(), QByteArray("drawEvent(QImage*)"));
    QCOMPARE(signal.methodType(), QMetaMethod::Signal);
    QCOMPARE(signal.parameterNames(), QList<QByteArray>{"_pImage"});

    const QMetaMethod slot = meta.method(meta.methodOffset() + 1);
    QCOMPARE(slot.methodSignature(), QByteArray("slotTimer()"));
    QCOMPARE(slot.methodType(), QMetaMethod::Slot);
    QCOMPARE(slot.access(), QMetaMethod::Private);
}

void tst_QtWidget::minimumSizeHint()
{
    Canvas canvas;
    QCOMPARE(canvas.minimumSizeHint(), QSize(2 * canvas.logicalDpiX(), 2 * canvas.logicalDpiY()));
    if (canvas.logicalDpiX() == 96 && canvas.logicalDpiY() == 96)
        QCOMPARE(canvas.minimumSizeHint(), QSize(192, 192));
}

// The slot is what the timer is connected to: one draw step per call.
void tst_QtWidget::slotTimerDrawsOnce()
{
    int frames = 0;
    Canvas canvas(nullptr, &frames);
    QVERIFY(QMetaObject::invokeMethod(&canvas, "slotTimer"));
    QCOMPARE(frames, 1);
    QVERIFY(QMetaObject::invokeMethod(&canvas, "slotTimer"));
    QCOMPARE(frames, 2);
}

// After the draw step the slot asks for a repaint: one paint follows, where
// none comes without the slot.
void tst_QtWidget::slotTimerRequestsRepaint()
{
    Canvas canvas;
    canvas.resize(120, 90);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    // The slot is called by hand alone.
    canvas.findChild<QTimer *>()->stop();
    QTRY_VERIFY(canvas.paints > 0);
    QCoreApplication::processEvents();
    const int settled = canvas.paints;
    QCoreApplication::processEvents();
    QCOMPARE(canvas.paints, settled);

    QVERIFY(QMetaObject::invokeMethod(&canvas, "slotTimer"));
    QTRY_COMPARE(canvas.paints, settled + 1);
    QCoreApplication::processEvents();
    QCOMPARE(canvas.paints, settled + 1);
}

void tst_QtWidget::timerTicksWhileNeverShown()
{
    int frames = 0;
    Canvas canvas(nullptr, &frames);
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 3, 5000);
    QVERIFY(!canvas.isVisible());
}

void tst_QtWidget::noDrawAfterDestruction()
{
    int frames = 0;
    auto canvas = std::make_unique<Canvas>(nullptr, &frames);
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 1, 5000);
    QPointer<QTimer> timer = canvas->findChild<QTimer *>();
    QVERIFY(timer);

    canvas.reset();
    QVERIFY(timer.isNull());
    const int atDestruction = frames;
    QTest::qWait(5 * 40);
    QCOMPARE(frames, atDestruction);
}

// A paint shows the image at the widget's origin, at its own size.
void tst_QtWidget::paintCopiesImage()
{
    Canvas canvas;
    QImage *image = canvas.picture();
    paintQuadrants(image);
    image->setPixel(0, 0, qRgb(1, 2, 3));
    image->setPixel(image->width() - 1, image->height() - 1, qRgb(4, 5, 6));

    const QImage shown = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown, *image);
}

void tst_QtWidget::resize_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");

    QTest::newRow("same size") << QSize(640, 480) << QSize(640, 480);
    QTest::newRow("640x480 to 1920x1080") << QSize(640, 480) << QSize(1920, 1080);
    QTest::newRow("800x600 to 200x100") << QSize(800, 600) << QSize(200, 100);
    QTest::newRow("to one pixel") << QSize(300, 200) << QSize(1, 1);
}

// Same object, new content: the old picture stretched without smoothing.
void tst_QtWidget::resize()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);

    Canvas canvas;
    showAt(canvas, from);
    QImage *image = canvas.picture();
    paintQuadrants(image);
    const QImage before = *image;

    canvas.resize(to);
    QCOMPARE(canvas.picture(), image);
    QCOMPARE(image->size(), to);
    QCOMPARE(image->size(), canvas.size());
    QCOMPARE(*image, before.scaled(to, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    if (to.width() >= 2 && to.height() >= 2) {
        // The quadrants meet in the middle of the new size, whatever its shape.
        QCOMPARE(image->pixel(to.width() / 2 - 1, to.height() / 2 - 1), qRgb(255, 0, 0));
        QCOMPARE(image->pixel(to.width() / 2, to.height() / 2), qRgb(255, 255, 0));
    }
    if (from == to)
        QCOMPARE(*image, before);
}

void tst_QtWidget::emptySizeKeepsImageUsable_data()
{
    QTest::addColumn<QSize>("empty");

    QTest::newRow("0x0") << QSize(0, 0);
    QTest::newRow("zero width") << QSize(0, 300);
    QTest::newRow("zero height") << QSize(300, 0);
}

// At an empty size the image keeps its last picture, so that the next
// non-empty size has something to stretch and the draw step a place to draw.
void tst_QtWidget::emptySizeKeepsImageUsable()
{
    QFETCH(QSize, empty);

    int frames = 0;
    Canvas canvas(nullptr, &frames);
    showAt(canvas, QSize(400, 300));
    QImage *image = canvas.picture();
    paintQuadrants(image);
    const QImage before = *image;

    canvas.resize(empty);
    QCOMPARE(canvas.size(), empty);
    QCOMPARE(canvas.picture(), image);
    QCOMPARE(*image, before);
    QVERIFY(QMetaObject::invokeMethod(&canvas, "slotTimer"));

    canvas.resize(640, 480);
    QCOMPARE(canvas.picture(), image);
    QCOMPARE(image->size(), QSize(640, 480));
    QCOMPARE(*image, before.scaled(640, 480, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    const int drawn = frames;
    QVERIFY(QMetaObject::invokeMethod(&canvas, "slotTimer"));
    QCOMPARE(frames, drawn + 1);
}

QTEST_MAIN(tst_QtWidget)
#include "tst_qtwidget.moc"
