/*
 * Builds asteroids from the same random draws, in the same order, as the saver's asteroids, then
 * redraws them each step: fill black, then for each rock a fresh painter, an outline polygon, a
 * turn, a move and a wrap. The constructor reseeds the toolkit's global generator, so the field
 * depends on no other qrand call coming between the seeding and the last draw.
 */
#include "floorfield.h"

#include <QImage>
#include <QPainter>
#include <QPoint>

#include <algorithm>
#include <cmath>

namespace {

int draw()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return qrand();
    QT_WARNING_POP
}

// The jump is the size plus the radius, once the bounding circle is wholly outside.
int wrapped(int position, int radius, int size)
{
    // Example: size 1920, radius 40, position -41: -41 + 40 < 0, so the result is -41 + 1920 + 40
    // = 1919.
    if (position + radius < 0)
        return position + size + radius;
    if (position - radius >= size)
        return position - size - radius;
    return position;
}

} // namespace

FloorField::FloorField(QImage *target, int count, uint seed)
    : image(target)
    , color(Qt::green)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(seed);
    QT_WARNING_POP
    const int w = image->width();
    const int h = image->height();
    // For 1920x1080, m = 1920 / 50 + 5 = 43, so each radius falls in 43..85.
    const int m = std::max(w, h) / 50 + 5;
    // A negative count gives an empty field.
    rocks.resize(static_cast<size_t>(std::max(count, 0)));
    for (Rock &rock : rocks) {
        // The draw order must match the saver's exactly: x, y, right, vx, down, vy, corner count,
        // then one draw per corner.
        rock.x = draw() % w;
        rock.y = draw() % h;
        const bool right = draw() % 2 == 1;
        // For w = 1920, w / 200 + 1 = 10, so the speed is 2..11 px per frame.
        rock.vx = (draw() % (w / 200 + 1) + 2) * (right ? 1 : -1);
        const bool down = draw() % 2 == 1;
        rock.vy = (draw() % (h / 200 + 1) + 2) * (down ? 1 : -1);
        rock.radii.resize(static_cast<size_t>(draw() % 10 + 10));
        for (double &radius : rock.radii)
            radius = draw() % m + m;
        rock.radius = static_cast<int>(*std::max_element(rock.radii.begin(), rock.radii.end()));
        rock.angle = 0;
        rock.spin = rock.vx * 0.008;
    }
}

void FloorField::step()
{
    image->fill(Qt::black);
    const int w = image->width();
    const int h = image->height();
    for (Rock &rock : rocks) {
        // Opening and closing a painter per rock, as the saver does, is part of the measured cost.
        QPainter painter(image);
        painter.setPen(color);
        const int n = static_cast<int>(rock.radii.size());
        QPoint *points = new QPoint[n];
        for (int i = 0; i < n; ++i) {
            // The truncated two pi is what makes the corners match the saver's to the pixel.
            const double a = rock.angle + (static_cast<double>(i) * 6.28318530718) / n;
            points[i] = QPoint(rock.x + static_cast<int>(std::cos(a) * rock.radii[i]),
                               rock.y + static_cast<int>(std::sin(a) * rock.radii[i]));
        }
        painter.drawPolygon(points, n, Qt::OddEvenFill);
        painter.end();
        delete[] points;

        rock.angle += rock.spin;
        // Moves and wraps only after drawing, so the outline shows the position from before this
        // step.
        rock.x = wrapped(rock.x + rock.vx, rock.radius, w);
        rock.y = wrapped(rock.y + rock.vy, rock.radius, h);
    }
}
