#include "asteroid.h"
#include "generator.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QSize>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace {

using generator::next;
using generator::seed;

// The generator's next values after seeding, as a reference for the draw order.
std::vector<int> sequence(uint value, int length)
{
    seed(value);
    std::vector<int> values;
    for (int i = 0; i < length; ++i)
        values.push_back(next());
    return values;
}

QImage blackImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    return image;
}

std::set<QRgb> coloursIn(const QImage &image)
{
    std::set<QRgb> colours;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            colours.insert(image.pixel(column, row));
    return colours;
}

const std::vector<double> tenRadii{30, 22, 17, 12, 25, 19, 28, 14, 21, 26};

// Corner i lies in the direction angle + i * turn / n; its offsets are
// truncated toward zero (or, to show the difference, rounded) before they
// are added to the centre.
std::vector<QPoint> cornerPoints(const QPoint &centre, double angle, const std::vector<double> &radii,
                                 double turn = 6.28318530718, bool rounded = false)
{
    const int n = static_cast<int>(radii.size());
    std::vector<QPoint> points;
    for (int i = 0; i < n; ++i) {
        const double a = angle + i * turn / n;
        const double dx = std::cos(a) * radii[i];
        const double dy = std::sin(a) * radii[i];
        if (rounded)
            points.emplace_back(centre.x() + int(std::lround(dx)), centre.y() + int(std::lround(dy)));
        else
            points.emplace_back(centre.x() + int(std::trunc(dx)), centre.y() + int(std::trunc(dy)));
    }
    return points;
}

// The closed outline through those points, one pixel wide, on black.
QImage outline(const QSize &size, const std::vector<QPoint> &points, const QColor &colour)
{
    QImage image = blackImage(size);
    QPainter painter(&image);
    painter.setPen(colour);
    painter.drawPolygon(points.data(), static_cast<int>(points.size()), Qt::OddEvenFill);
    painter.end();
    return image;
}

} // namespace

// Reads the asteroid's fields (friend of Asteroid) and drives it directly.
class tst_Asteroid : public QObject
{
    Q_OBJECT

private slots:
    void drawOrder_data();
    void drawOrder();
    void sameSeedSameAsteroid();
    void bounds_data();
    void bounds();
    void emptyImageKeepsFields();

    void corners_data();
    void corners();
    void fullTurnConstant();
    void nextOutlineTurnedBySpin();
    void outlineColour_data();
    void outlineColour();

    void wrap_data();
    void wrap();
    void wrapOnImageSmallerThanAsteroid();

private:
    // Gives the asteroid that shape at (x, y), standing still and not turning.
    static void place(Asteroid &asteroid, int x, int y, double angle, std::vector<double> radii);
    // Everything that randomize sets, to compare two asteroids.
    static auto fields(const Asteroid &a)
    {
        return std::make_tuple(a.angle, a.spin, a.boundingRadius, a.x, a.vx, a.y, a.vy, a.radii);
    }
};

void tst_Asteroid::place(Asteroid &asteroid, int x, int y, double angle, std::vector<double> radii)
{
    asteroid.x = x;
    asteroid.y = y;
    asteroid.angle = angle;
    asteroid.radii = radii;
    asteroid.boundingRadius = static_cast<int>(*std::max_element(radii.begin(), radii.end()));
    asteroid.vx = 0;
    asteroid.vy = 0;
    asteroid.spin = 0;
}

void tst_Asteroid::drawOrder_data()
{
    QTest::addColumn<uint>("seedValue");
    QTest::addColumn<QSize>("size");

    QTest::newRow("640x480 seed 1") << 1u << QSize(640, 480);
    QTest::newRow("640x480 seed 12345") << 12345u << QSize(640, 480);
    QTest::newRow("800x600 seed 86399999") << 86399999u << QSize(800, 600);
    QTest::newRow("1920x1080 seed 7") << 7u << QSize(1920, 1080);
    QTest::newRow("150x100 seed 42") << 42u << QSize(150, 100);
    QTest::newRow("1x1 seed 3") << 3u << QSize(1, 1);
}

// Each value of the sequence lands in its own field, and the asteroid takes
// exactly 7 + n of them: the one after is left for the next asteroid.
void tst_Asteroid::drawOrder()
{
    QFETCH(uint, seedValue);
    QFETCH(QSize, size);

    const std::vector<int> v = sequence(seedValue, 40);
    const int w = size.width();
    const int h = size.height();
    const int m = std::max(w, h) / 50 + 5;
    const int n = v[6] % 10 + 10;

    // A first shape on another size, so that randomize has to resize radii.
    QImage image(QSize(333, 222), QImage::Format_ARGB32);
    seed(seedValue + 1);
    Asteroid asteroid(&image);

    image = QImage(size, QImage::Format_ARGB32);
    seed(seedValue);
    asteroid.randomize();

    QCOMPARE(asteroid.x, v[0] % w);
    QCOMPARE(asteroid.y, v[1] % h);
    QCOMPARE(asteroid.vx, (v[2] % 2 == 1 ? 1 : -1) * (v[3] % (w / 200 + 1) + 2));
    QCOMPARE(asteroid.vy, (v[4] % 2 == 1 ? 1 : -1) * (v[5] % (h / 200 + 1) + 2));
    QCOMPARE(static_cast<int>(asteroid.radii.size()), n);
    for (int i = 0; i < n; ++i)
        QCOMPARE(asteroid.radii[i], static_cast<double>(v[7 + i] % m + m));
    QCOMPARE(next(), v[7 + n]);

    QCOMPARE(asteroid.boundingRadius,
             static_cast<int>(*std::max_element(asteroid.radii.begin(), asteroid.radii.end())));
    QCOMPARE(asteroid.angle, 0.0);
    QCOMPARE(asteroid.spin, asteroid.vx * 0.008);
    QCOMPARE(asteroid.image, &image);
}

void tst_Asteroid::sameSeedSameAsteroid()
{
    QImage image(QSize(800, 600), QImage::Format_ARGB32);
    seed(2024);
    const Asteroid first(&image);
    const Asteroid second(&image);
    seed(2024);
    const Asteroid replayFirst(&image);
    const Asteroid replaySecond(&image);

    QVERIFY(fields(first) == fields(replayFirst));
    QVERIFY(fields(second) == fields(replaySecond));
    QVERIFY(fields(first) != fields(second));
}

void tst_Asteroid::bounds_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("maxVx");
    QTest::addColumn<int>("maxVy");
    QTest::addColumn<int>("minRadius");
    QTest::addColumn<int>("maxRadius");

    QTest::newRow("640x480") << QSize(640, 480) << 5 << 4 << 17 << 33;
    QTest::newRow("800x600") << QSize(800, 600) << 6 << 5 << 21 << 41;
    QTest::newRow("narrower than 200") << QSize(199, 480) << 2 << 4 << 14 << 27;
    QTest::newRow("lower than 200") << QSize(640, 150) << 5 << 2 << 17 << 33;
    QTest::newRow("150x100") << QSize(150, 100) << 2 << 2 << 8 << 15;
    QTest::newRow("1x1") << QSize(1, 1) << 2 << 2 << 5 << 9;
}

// Many asteroids from one seed: every value within its bounds, and the
// bounds themselves reached.
void tst_Asteroid::bounds()
{
    QFETCH(QSize, size);
    QFETCH(int, maxVx);
    QFETCH(int, maxVy);
    QFETCH(int, minRadius);
    QFETCH(int, maxRadius);

    QImage image(size, QImage::Format_ARGB32);
    seed(99);
    std::set<int> vxSeen, vySeen, cornersSeen;
    std::set<double> radiiSeen;
    for (int k = 0; k < 500; ++k) {
        const Asteroid a(&image);
        QVERIFY(a.x >= 0 && a.x < size.width());
        QVERIFY(a.y >= 0 && a.y < size.height());
        QVERIFY(std::abs(a.vx) >= 2 && std::abs(a.vx) <= maxVx);
        QVERIFY(std::abs(a.vy) >= 2 && std::abs(a.vy) <= maxVy);
        QCOMPARE(a.spin, a.vx * 0.008);
        QCOMPARE(a.angle, 0.0);
        const int n = static_cast<int>(a.radii.size());
        QVERIFY(n >= 10 && n <= 19);
        for (double r : a.radii) {
            QCOMPARE(r, std::floor(r));
            QVERIFY(r >= minRadius && r <= maxRadius);
        }
        QCOMPARE(a.boundingRadius, static_cast<int>(*std::max_element(a.radii.begin(), a.radii.end())));
        vxSeen.insert(a.vx);
        vySeen.insert(a.vy);
        cornersSeen.insert(n);
        radiiSeen.insert(a.radii.begin(), a.radii.end());
    }
    QCOMPARE(static_cast<int>(vxSeen.size()), 2 * (maxVx - 1));
    QCOMPARE(static_cast<int>(vySeen.size()), 2 * (maxVy - 1));
    QCOMPARE(static_cast<int>(cornersSeen.size()), 10);
    QCOMPARE(static_cast<int>(radiiSeen.size()), maxRadius - minRadius + 1);
}

// The field keeps its picture at an empty size, but an asteroid left with an
// empty image must neither divide by zero nor change.
void tst_Asteroid::emptyImageKeepsFields()
{
    QImage image(QSize(640, 480), QImage::Format_ARGB32);
    seed(5);
    Asteroid asteroid(&image);
    const auto before = fields(asteroid);
    const std::vector<int> v = sequence(6, 1);

    for (const QSize &empty : {QSize(0, 0), QSize(0, 480), QSize(640, 0)}) {
        image = QImage(empty, QImage::Format_ARGB32);
        seed(6);
        asteroid.randomize();
        QCOMPARE(next(), v[0]);
        QVERIFY(fields(asteroid) == before);
    }
}

void tst_Asteroid::corners_data()
{
    QTest::addColumn<double>("angle");

    QTest::newRow("angle 0") << 0.0;
    QTest::newRow("angle 1.25") << 1.25;
    QTest::newRow("negative angle") << -2.5;
    QTest::newRow("angle never reduced") << 1000.0 * 6.28318530718 + 0.3;
}

// The outline is exactly the closed polygon through the corners worked out
// here from the fields.
void tst_Asteroid::corners()
{
    QFETCH(double, angle);

    QImage image = blackImage(QSize(120, 100));
    Asteroid asteroid(&image);
    place(asteroid, 60, 50, angle, tenRadii);

    const std::vector<QPoint> expected = cornerPoints(QPoint(60, 50), angle, tenRadii);
    if (angle == 0.0) {
        // Corner 0 straight to the right; corner 3 at 108 degrees has the
        // offsets -3.708 and 11.41, so truncation gives (-3, 11), not (-4, 11).
        QCOMPARE(expected[0], QPoint(90, 50));
        QCOMPARE(expected[3], QPoint(57, 61));
    }

    asteroid.drawAndMove(Qt::green);
    QCOMPARE(image, outline(image.size(), expected, Qt::green));
    // The shape is fine enough to tell truncation from rounding.
    const std::vector<QPoint> rounded = cornerPoints(QPoint(60, 50), angle, tenRadii, 6.28318530718, true);
    QVERIFY(image != outline(image.size(), rounded, Qt::green));

    // An outline only: no fill, no antialiasing.
    QCOMPARE(coloursIn(image), (std::set<QRgb>{qRgb(0, 0, 0), qRgb(0, 255, 0)}));
    QCOMPARE(image.pixel(60, 50), qRgb(0, 0, 0));
}

// The directions use 6.28318530718, not the double nearest two pi. Corner 9 is
// aimed within rounding of an offset of exactly 13 px, where the 4e-13 between
// the two constants decides the truncation.
void tst_Asteroid::fullTurnConstant()
{
    const double twoPi = 2 * std::acos(-1.0);
    const QPoint centre(60, 50);
    double angle = std::acos(13.0 / 26.0) - 9 * 6.28318530718 / 10;
    for (int step = 0; step < 1000 && cornerPoints(centre, angle, tenRadii)
                                          == cornerPoints(centre, angle, tenRadii, twoPi); ++step)
        angle = std::nextafter(angle, 10.0);
    const std::vector<QPoint> expected = cornerPoints(centre, angle, tenRadii);
    const QSize size(120, 100);
    QVERIFY(outline(size, expected, Qt::green)
            != outline(size, cornerPoints(centre, angle, tenRadii, twoPi), Qt::green));

    QImage image = blackImage(size);
    Asteroid asteroid(&image);
    place(asteroid, centre.x(), centre.y(), angle, tenRadii);
    asteroid.drawAndMove(Qt::green);
    QCOMPARE(image, outline(size, expected, Qt::green));
}

// Corners come from the angle and place before the move; the next frame is
// turned by spin and moved by the velocity.
void tst_Asteroid::nextOutlineTurnedBySpin()
{
    QImage image = blackImage(QSize(160, 120));
    Asteroid asteroid(&image);
    place(asteroid, 60, 50, 0, tenRadii);
    asteroid.vx = 3;
    asteroid.vy = -2;
    asteroid.spin = 3 * 0.008;

    Asteroid twin(&image);
    place(twin, 60, 50, 0, tenRadii);

    asteroid.drawAndMove(Qt::white);
    const double turned = asteroid.angle;
    QCOMPARE(turned, 0.024);
    QCOMPARE(asteroid.x, 63);
    QCOMPARE(asteroid.y, 48);

    image.fill(Qt::black);
    asteroid.drawAndMove(Qt::white);
    const QImage second = image;
    QCOMPARE(asteroid.angle, turned + 0.024);

    image.fill(Qt::black);
    place(twin, 63, 48, turned, tenRadii);
    twin.drawAndMove(Qt::white);
    QCOMPARE(second, image);
}

void tst_Asteroid::outlineColour_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QRgb>("drawn");

    QTest::newRow("green") << QColor(Qt::green) << qRgb(0, 255, 0);
    QTest::newRow("red") << QColor("#ff0000") << qRgb(255, 0, 0);
    QTest::newRow("invalid draws black") << QColor() << qRgb(0, 0, 0);
}

void tst_Asteroid::outlineColour()
{
    QFETCH(QColor, colour);
    QFETCH(QRgb, drawn);

    QImage image(QSize(100, 100), QImage::Format_ARGB32);
    image.fill(Qt::white);
    Asteroid asteroid(&image);
    place(asteroid, 50, 50, 0, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20});

    asteroid.drawAndMove(colour);
    QCOMPARE(image.pixel(70, 50), drawn);
    QCOMPARE(image.pixel(50, 50), qRgb(255, 255, 255));
}

void tst_Asteroid::wrap_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("velocity");
    QTest::addColumn<QPoint>("end");

    // Image 100 by 80, bounding radius 10.
    QTest::newRow("x + R == 0: no wrap") << QPoint(-8, 40) << QPoint(-2, 2) << QPoint(-10, 42);
    QTest::newRow("x + R == -1: wraps by W + R") << QPoint(-9, 40) << QPoint(-2, 2) << QPoint(99, 42);
    QTest::newRow("x - R == W - 1: no wrap") << QPoint(107, 40) << QPoint(2, 2) << QPoint(109, 42);
    QTest::newRow("x - R == W: wraps to 0") << QPoint(108, 40) << QPoint(2, 2) << QPoint(0, 42);
    QTest::newRow("fast over the right edge") << QPoint(105, 40) << QPoint(6, 2) << QPoint(1, 42);
    QTest::newRow("y + R == 0: no wrap") << QPoint(50, -8) << QPoint(2, -2) << QPoint(52, -10);
    QTest::newRow("y + R == -1: wraps by H + R") << QPoint(50, -9) << QPoint(2, -2) << QPoint(52, 79);
    QTest::newRow("y - R == H - 1: no wrap") << QPoint(50, 87) << QPoint(2, 2) << QPoint(52, 89);
    QTest::newRow("y - R == H: wraps to 0") << QPoint(50, 88) << QPoint(2, 2) << QPoint(52, 0);
    QTest::newRow("both axes at once") << QPoint(108, -9) << QPoint(2, -2) << QPoint(0, 79);
    QTest::newRow("inside: plain move") << QPoint(50, 40) << QPoint(-5, 4) << QPoint(45, 44);
}

void tst_Asteroid::wrap()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, velocity);
    QFETCH(QPoint, end);

    QImage image = blackImage(QSize(100, 80));
    Asteroid asteroid(&image);
    place(asteroid, start.x(), start.y(), 0.5, {10, 4, 6, 8, 4, 6, 8, 4, 6, 8});
    asteroid.vx = velocity.x();
    asteroid.vy = velocity.y();
    asteroid.spin = velocity.x() * 0.008;

    asteroid.drawAndMove(Qt::green);
    QCOMPARE(QPoint(asteroid.x, asteroid.y), end);
    QCOMPARE(asteroid.angle, 0.5 + velocity.x() * 0.008);
}

// With W < R the centre still jumps by W + R and cycles over that span.
void tst_Asteroid::wrapOnImageSmallerThanAsteroid()
{
    QImage image = blackImage(QSize(4, 3));
    for (const QPoint &velocity : {QPoint(-3, 2), QPoint(2, -5)}) {
        Asteroid asteroid(&image);
        place(asteroid, 1, 2, 0, {10, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        asteroid.vx = velocity.x();
        asteroid.vy = velocity.y();
        for (int step = 1; step <= 200; ++step) {
            asteroid.drawAndMove(Qt::green);
            QVERIFY(asteroid.x >= -10 && asteroid.x < 4 + 10);
            QVERIFY(asteroid.y >= -10 && asteroid.y < 3 + 10);
            QCOMPARE((asteroid.x - 1 - step * velocity.x()) % 14, 0);
            QCOMPARE((asteroid.y - 2 - step * velocity.y()) % 13, 0);
        }
    }
}

QTEST_APPLESS_MAIN(tst_Asteroid)
#include "tst_asteroid.moc"
