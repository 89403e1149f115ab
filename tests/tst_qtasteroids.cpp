#include "qtasteroids.h"

#include "asteroid.h"
#include "generator.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSet>
#include <QSignalSpy>
#include <QTime>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(QImage *)

namespace {

using generator::next;
using generator::seed;

// Opens the field's image and its draw step to the test.
class Field : public QtAsteroids
{
public:
    explicit Field(QWidget *parent = nullptr) : QtAsteroids(parent) {}

    QImage *picture() const { return image; }
    QImage frame()
    {
        drawFrame();
        return *image;
    }
};

QString iniPath()
{
    return QCoreApplication::applicationDirPath() + "/Kelvorinth.ini";
}

QByteArray readIni()
{
    QFile file(iniPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeIni(const QByteArray &text)
{
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), qint64(text.size()));
}

// The first frame of a field whose asteroids were all drawn from the generator
// seeded with seedValue, one asteroid after the other, for an image of that size.
QImage expectedFrame(uint seedValue, const QSize &size, int count, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    seed(seedValue);
    std::vector<std::unique_ptr<Asteroid>> asteroids;
    for (int i = 0; i < count; ++i)
        asteroids.push_back(std::make_unique<Asteroid>(&image));
    image.fill(Qt::black);
    for (const auto &asteroid : asteroids)
        asteroid->drawAndMove(colour);
    return image;
}

// The file's lines, whichever line ending the toolkit's writer uses ("\r\n" on Windows).
QList<QByteArray> iniLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

QSet<QRgb> coloursIn(const QImage &image)
{
    QSet<QRgb> colours;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            colours.insert(image.pixel(column, row));
    return colours;
}

const QRgb black = qRgb(0, 0, 0);

// What the widget shows, as the toolkit paints it with its background.
QImage shown(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Kelvorinth.ini is written beside this executable, which has its own
// directory; init and cleanup remove it around every case.
class tst_QtAsteroids : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void metaObject();
    void constructionReseedsAndTakesDefaults();
    void settings_data();
    void settings();
    void saveRoundTrip_data();
    void saveRoundTrip();

    void setCount_data();
    void setCount();
    void drawFrame_data();
    void drawFrame();
    void timerTicks();

    void resize_data();
    void resize();
    void emptySizeAndBack_data();
    void emptySizeAndBack();

    void paintBeforeFirstFrame();
    void paintShowsFrameAlone_data();
    void paintShowsFrameAlone();
};

void tst_QtAsteroids::initTestCase()
{
    qRegisterMetaType<QImage *>();
    QVERIFY2(QCoreApplication::applicationDirPath().endsWith("/tst_qtasteroids"),
             "this test removes Kelvorinth.ini beside itself and needs a directory of its own");
}

void tst_QtAsteroids::init()
{
    QFile::remove(iniPath());
    QVERIFY(!QFile::exists(iniPath()));
}

void tst_QtAsteroids::cleanup()
{
    QFile::remove(iniPath());
}

void tst_QtAsteroids::metaObject()
{
    const QMetaObject &meta = QtAsteroids::staticMetaObject;
    QCOMPARE(meta.className(), "QtAsteroids");
    QCOMPARE(meta.superClass(), &QtWidget::staticMetaObject);
    QCOMPARE(meta.methodCount(), meta.methodOffset());
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
    QCOMPARE(meta.classInfoCount(), 0);

    Field field;
    QVERIFY(field.qt_metacast("QtAsteroids"));
    QVERIFY(field.qt_metacast("QtWidget"));
}

// The constructor seeds with the time of day in ms, then creates its ten
// default asteroids for the image's initial size, drawing nothing else.
void tst_QtAsteroids::constructionReseedsAndTakesDefaults()
{
    const int before = QTime::currentTime().msecsSinceStartOfDay();
    Field field;
    const int after = QTime::currentTime().msecsSinceStartOfDay();
    const int following = next();
    if (after < before)
        QSKIP("constructed across midnight");

    QCOMPARE(field.count(), 10);
    QCOMPARE(field.color(), QColor(0, 255, 0));
    QCOMPARE(field.color().name(QColor::HexArgb), QString("#ff00ff00"));
    QVERIFY(!QFile::exists(iniPath()));

    const QImage frame = field.frame();
    bool found = false;
    for (int s = before; s <= after && !found; ++s)
        found = expectedFrame(uint(s), field.picture()->size(), 10, Qt::green) == frame
                && next() == following;
    QVERIFY(found);
}

void tst_QtAsteroids::settings_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("count");

    const auto general = [](const char *lines) { return QByteArray("[General]\n") + lines; };
    const QColor invalid;
    const QColor red(255, 0, 0);

    QTest::newRow("no file") << false << QByteArray() << QColor(Qt::green) << 10;
    QTest::newRow("empty file") << true << QByteArray() << invalid << 0;
    QTest::newRow("only Asteroid") << true << general("Asteroid=3\n") << invalid << 3;
    QTest::newRow("only Color") << true << general("Color=#0000ff\n") << QColor(0, 0, 255) << 0;
    QTest::newRow("both") << true << general("Color=red\nAsteroid=12\n") << red << 12;
    QTest::newRow("no section header") << true << QByteArray("Asteroid=4\nColor=red\n") << red << 4;
    QTest::newRow("keys in another section")
        << true << QByteArray("[Other]\nAsteroid=4\nColor=red\n") << invalid << 0;

    QTest::newRow("Color red") << true << general("Color=red\nAsteroid=1\n") << red << 1;
    QTest::newRow("Color #ff0000") << true << general("Color=#ff0000\nAsteroid=1\n") << red << 1;
    QTest::newRow("Color #f00") << true << general("Color=#f00\nAsteroid=1\n") << red << 1;
    QTest::newRow("Color with alpha")
        << true << general("Color=#80ff0000\nAsteroid=1\n") << QColor(255, 0, 0, 128) << 1;
    QTest::newRow("Color garbage") << true << general("Color=garbage\nAsteroid=1\n") << invalid << 1;
    QTest::newRow("Color empty") << true << general("Color=\nAsteroid=1\n") << invalid << 1;
    QTest::newRow("Color as saved")
        << true
        << general("Color=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\nAsteroid=2\n")
        << QColor(0, 0, 255) << 2;

    QTest::newRow("Asteroid 500") << true << general("Color=red\nAsteroid=500\n") << red << 500;
    QTest::newRow("Asteroid ten") << true << general("Color=red\nAsteroid=ten\n") << red << 0;
    QTest::newRow("Asteroid 7.5") << true << general("Color=red\nAsteroid=7.5\n") << red << 0;
    QTest::newRow("Asteroid empty") << true << general("Color=red\nAsteroid=\n") << red << 0;
    QTest::newRow("Asteroid negative") << true << general("Color=red\nAsteroid=-5\n") << red << 0;
    QTest::newRow("Asteroid hugely negative")
        << true << general("Color=red\nAsteroid=-99999999999999999999\n") << red << 0;
    QTest::newRow("Asteroid 1000") << true << general("Color=red\nAsteroid=1000\n") << red << 1000;
    QTest::newRow("Asteroid 1001") << true << general("Color=red\nAsteroid=1001\n") << red << 1001;
    QTest::newRow("Asteroid 5000") << true << general("Color=red\nAsteroid=5000\n") << red << 5000;
    QTest::newRow("Asteroid +12") << true << general("Color=red\nAsteroid=+12\n") << red << 12;
    QTest::newRow("Asteroid two numbers") << true << general("Color=red\nAsteroid=12 13\n") << red << 0;
    QTest::newRow("Asteroid a list") << true << general("Color=red\nAsteroid=12,13\n") << red << 0;
    // Typed values, in the settings format's notation, as the variant's own
    // conversion to int takes them: a double rounded, a bool as 0 or 1.
    QTest::newRow("Asteroid a double 7.6")
        << true << general("Color=red\nAsteroid=@Variant(\\0\\0\\0\\x6@\\x1e\\x66\\x66\\x66\\x66\\x66\\x66)\n")
        << red << 8;
    QTest::newRow("Asteroid a double -7.6")
        << true << general("Color=red\nAsteroid=@Variant(\\0\\0\\0\\x6\\xc0\\x1e\\x66\\x66\\x66\\x66\\x66\\x66)\n")
        << red << 0;
    QTest::newRow("Asteroid a bool true")
        << true << general("Color=red\nAsteroid=@Variant(\\0\\0\\0\\x1\\x1)\n") << red << 1;
    QTest::newRow("Asteroid an int 42")
        << true << general("Color=red\nAsteroid=@Variant(\\0\\0\\0\\x2\\0\\0\\0*)\n") << red << 42;
    QTest::newRow("Asteroid a colour")
        << true << general("Color=red\nAsteroid=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
        << red << 0;

    // Only where memory would run out is the count bounded, at a million.
    const int bound = 1000000;
    QTest::newRow("Asteroid at the bound")
        << true << general("Color=red\nAsteroid=1000000\n") << red << bound;
    QTest::newRow("Asteroid past the bound")
        << true << general("Color=red\nAsteroid=1000001\n") << red << bound;
    QTest::newRow("Asteroid huge") << true << general("Color=red\nAsteroid=2147483647\n") << red << bound;
    // Read wide: toInt would wrap this one to 1.
    QTest::newRow("Asteroid beyond int")
        << true << general("Color=red\nAsteroid=4294967297\n") << red << bound;
    QTest::newRow("Asteroid beyond 64 bits")
        << true << general("Color=red\nAsteroid=99999999999999999999\n") << red << bound;
    QTest::newRow("Asteroid +beyond 64 bits")
        << true << general("Color=red\nAsteroid=+99999999999999999999\n") << red << bound;
}

// Each case a real file beside the executable; reading never writes it.
void tst_QtAsteroids::settings()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, text);
    QFETCH(QColor, colour);
    QFETCH(int, count);

    if (present)
        writeIni(text);

    Field field;
    QCOMPARE(field.count(), count);
    QCOMPARE(field.color().isValid(), colour.isValid());
    QCOMPARE(field.color(), colour);

    QCOMPARE(QFile::exists(iniPath()), present);
    if (present)
        QCOMPARE(readIni(), text);

    // An invalid colour draws black on black: nothing to see. A million
    // outlines take seconds to draw; the rows at the bound check the count.
    if (count > 100000)
        return;
    const bool visible = count > 0 && colour.isValid();
    QCOMPARE(coloursIn(field.frame()).size() > 1, visible);
}

void tst_QtAsteroids::saveRoundTrip_data()
{
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("count");

    QTest::newRow("red, 7, no file before") << QByteArray() << QColor(255, 0, 0) << 7;
    QTest::newRow("translucent, 3") << QByteArray() << QColor(10, 20, 30, 128) << 3;
    QTest::newRow("green, none") << QByteArray() << QColor(Qt::green) << 0;
    QTest::newRow("over an existing file") << QByteArray("[General]\nColor=red\nAsteroid=500\n")
                                           << QColor(0, 0, 255) << 100;
    // As the toolkit writes it on Windows.
    QTest::newRow("over a file with CRLF lines")
        << QByteArray("[General]\r\nColor=red\r\nAsteroid=500\r\n") << QColor(0, 0, 255) << 100;
    QTest::newRow("the same values over a file with CRLF lines")
        << QByteArray("[General]\r\nColor=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\r\n"
                      "Asteroid=100\r\n")
        << QColor(0, 0, 255) << 100;
}

// Color is stored as a colour variant, not as its name; a new field reads
// both values back.
void tst_QtAsteroids::saveRoundTrip()
{
    QFETCH(QByteArray, previous);
    QFETCH(QColor, colour);
    QFETCH(int, count);

    if (!previous.isNull())
        writeIni(previous);
    {
        Field field;
        field.setColor(colour);
        field.setCount(count);
        field.saveSettings();
    }

    const QList<QByteArray> lines = iniLines(readIni());
    QVERIFY(lines.contains("[General]"));
    QVERIFY(lines.contains("Asteroid=" + QByteArray::number(count)));
    QCOMPARE(std::count_if(lines.begin(), lines.end(),
                           [](const QByteArray &line) { return line.startsWith("Color=@Variant("); }),
             1);

    Field reread;
    QCOMPARE(reread.color(), colour);
    QCOMPARE(reread.count(), count);
}

void tst_QtAsteroids::setCount_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("count");

    QTest::newRow("same count") << 10 << 10;
    QTest::newRow("more") << 25 << 25;
    QTest::newRow("fewer") << 3 << 3;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("negative") << -4 << 0;
}

// Every asteroid is new, taken from the generator in array order: the frame
// is exactly that of freshly made asteroids, so none of the old ones survived.
void tst_QtAsteroids::setCount()
{
    QFETCH(int, requested);
    QFETCH(int, count);

    Field field;
    QCOMPARE(field.count(), 10);
    const QSize size = field.picture()->size();

    seed(4711);
    field.setCount(requested);
    QCOMPARE(field.count(), count);
    const QImage first = field.frame();
    QCOMPARE(first, expectedFrame(4711, size, count, Qt::green));

    // The same count again gives another field.
    field.setCount(requested);
    QCOMPARE(field.count(), count);
    if (count > 0)
        QVERIFY(field.frame() != first);
}

void tst_QtAsteroids::drawFrame_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("visible");

    QTest::newRow("ten green") << 10 << QColor(Qt::green) << true;
    QTest::newRow("ten red") << 10 << QColor(255, 0, 0) << true;
    QTest::newRow("invalid colour draws nothing visible") << 10 << QColor() << false;
    QTest::newRow("no asteroids: black field") << 0 << QColor(Qt::green) << false;
}

// Clears the stale picture to black, draws every outline in the colour set
// last, and announces the image itself.
void tst_QtAsteroids::drawFrame()
{
    QFETCH(int, count);
    QFETCH(QColor, colour);
    QFETCH(bool, visible);

    Field field;
    seed(31);
    field.setCount(count);
    field.setColor(colour);
    field.picture()->fill(Qt::white);

    QSignalSpy spy(&field, SIGNAL(drawEvent(QImage*)));
    QVERIFY(spy.isValid());
    // What the image holds when the signal goes out: the finished frame.
    QImage announced;
    connect(&field, &QtWidget::drawEvent, [&announced](QImage *_pImage) { announced = *_pImage; });
    const QImage frame = field.frame();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().value<QImage *>(), field.picture());

    QCOMPARE(frame, expectedFrame(31, frame.size(), count, colour));
    QCOMPARE(announced, frame);
    const QSet<QRgb> expected = visible ? QSet<QRgb>{black, colour.rgb()} : QSet<QRgb>{black};
    QCOMPARE(coloursIn(frame), expected);
}

// A field that is never shown still draws every 40 ms once the loop runs.
void tst_QtAsteroids::timerTicks()
{
    Field field;
    QSignalSpy spy(&field, SIGNAL(drawEvent(QImage*)));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.first().first().value<QImage *>(), field.picture());
    QVERIFY(coloursIn(*field.picture()).contains(qRgb(0, 255, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 5000);
}

void tst_QtAsteroids::resize_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("800x600") << QSize(800, 600);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("150x100") << QSize(150, 100);
}

// A resize keeps the image object, the count and the colour, and gives every
// asteroid a fresh place, speed and shape for the new size.
void tst_QtAsteroids::resize()
{
    QFETCH(QSize, size);

    Field field;
    field.resize(640, 480);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setColor(QColor(255, 0, 0));
    field.setCount(7);
    QImage *image = field.picture();

    seed(2718);
    field.resize(size);
    QCOMPARE(field.picture(), image);
    QCOMPARE(image->size(), size);
    QCOMPARE(field.count(), 7);
    QCOMPARE(field.color(), QColor(255, 0, 0));
    QCOMPARE(field.frame(), expectedFrame(2718, size, 7, QColor(255, 0, 0)));
}

void tst_QtAsteroids::emptySizeAndBack_data()
{
    QTest::addColumn<QSize>("empty");

    QTest::newRow("0x0") << QSize(0, 0);
    QTest::newRow("zero width") << QSize(0, 480);
    QTest::newRow("zero height") << QSize(640, 0);
}

// The field goes on drawing at an empty size and comes back whole at the
// next non-empty one.
void tst_QtAsteroids::emptySizeAndBack()
{
    QFETCH(QSize, empty);

    Field field;
    field.resize(640, 480);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setCount(5);
    QImage *image = field.picture();

    field.resize(empty);
    QCOMPARE(field.size(), empty);
    QCOMPARE(field.picture(), image);
    QVERIFY(!image->isNull());
    QCOMPARE(field.count(), 5);
    QSignalSpy spy(&field, SIGNAL(drawEvent(QImage*)));
    field.frame();
    QCOMPARE(spy.count(), 1);

    seed(1618);
    field.resize(300, 200);
    QCOMPARE(field.picture(), image);
    QCOMPARE(image->size(), QSize(300, 200));
    QCOMPARE(field.count(), 5);
    QCOMPARE(field.frame(), expectedFrame(1618, QSize(300, 200), 5, Qt::green));
}

// Until the first draw step a paint shows black, the field's background,
// nothing of the toolkit's background and no stray bytes; a resize before
// it keeps it black.
void tst_QtAsteroids::paintBeforeFirstFrame()
{
    Field field;
    field.resize(64, 48);
    field.show();
    QImage black(field.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    QCOMPARE(shown(&field), black);
    field.resize(300, 200);
    black = black.scaled(field.size());
    QCOMPARE(shown(&field), black);
}

void tst_QtAsteroids::paintShowsFrameAlone_data()
{
    QTest::addColumn<QColor>("colour");

    QTest::newRow("opaque green") << QColor(Qt::green);
    QTest::newRow("translucent red") << QColor(255, 0, 0, 128);
    QTest::newRow("invalid") << QColor();
}

// From the first draw step on every pixel is opaque, a translucent outline's
// too, and the image covers the widget: nothing of the background shows, on
// later frames and after a resize as well.
void tst_QtAsteroids::paintShowsFrameAlone()
{
    QFETCH(QColor, colour);

    Field field;
    field.resize(320, 200);
    field.show();
    field.setColor(colour);
    field.setCount(40);
    for (int frame = 0; frame < 3; ++frame)
        QCOMPARE(shown(&field), field.frame().convertToFormat(QImage::Format_RGB32));
    field.resize(400, 300);
    QCOMPARE(shown(&field), field.picture()->convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(tst_QtAsteroids)
#include "tst_qtasteroids.moc"
