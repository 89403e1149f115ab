#include "asteroid.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// The toolkit's generator is the only random source, so that a seed replays a field.
int draw()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return qrand();
    QT_WARNING_POP
}

} // namespace

Asteroid::Asteroid(QImage *target)
    : image(target)
{
    randomize();
}

void Asteroid::randomize()
{
    const int w = image->width();
    const int h = image->height();
    // Positions are taken modulo the size: at an empty size the asteroid keeps
    // what it has until the image is no longer empty.
    if (w <= 0 || h <= 0)
        return;

    // One draw per item, in this order: 7 + n draws in all.
    x = draw() % w;
    y = draw() % h;
    const bool right = draw() % 2 == 1;
    vx = draw() % (w / 200 + 1) + 2;
    if (!right)
        vx = -vx;
    const bool down = draw() % 2 == 1;
    vy = draw() % (h / 200 + 1) + 2;
    if (!down)
        vy = -vy;

    const int corners = draw() % 10 + 10;
    radii.resize(corners);
    const int m = std::max(w, h) / 50 + 5;
    for (double &radius : radii)
        radius = draw() % m + m;

    boundingRadius = static_cast<int>(*std::max_element(radii.begin(), radii.end()));
    angle = 0;
    spin = vx * 0.008;
}

void Asteroid::drawAndMove(const QColor &color)
{
    QPainter painter(image);
    painter.setPen(color);

    const int n = static_cast<int>(radii.size());
    QPoint *points = new QPoint[n];
    for (int i = 0; i < n; ++i) {
        // 6.28318530718, not full-precision two pi: the shapes depend on it.
        const double a = angle + (static_cast<double>(i) * 6.28318530718) / static_cast<double>(n);
        // Offsets truncate toward zero before they are added to the centre.
        points[i] = QPoint(x + static_cast<int>(std::cos(a) * radii[i]),
                           y + static_cast<int>(std::sin(a) * radii[i]));
    }
    painter.drawPolygon(points, n, Qt::OddEvenFill);
    painter.end();
    delete[] points;

    angle += spin;

    // Wraps only once the bounding circle is wholly outside; the jump is the
    // size plus R, so the asteroid re-enters half visible.
    const int r = boundingRadius;
    const int w = image->width();
    x += vx;
    if (x + r < 0)
        x += w + r;
    else if (x - r >= w)
        x -= w + r;

    const int h = image->height();
    y += vy;
    if (y + r < 0)
        y += h + r;
    else if (y - r >= h)
        y -= h + r;
}
