#include "benchasteroids.h"

#include <QImage>

BenchAsteroids::BenchAsteroids(const QSize &size, int count, uint seed)
    : QtAsteroids(nullptr)
{
    setCount(count);
    resize(size);
    // Shown off screen, so that the pending resize event lays the field out
    // for the full size as it does for a real window; that lay-out draws the
    // asteroids anew, from the seed.
    setAttribute(Qt::WA_DontShowOnScreen);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(seed);
    QT_WARNING_POP
    show();
}

void BenchAsteroids::step()
{
    drawFrame();
}

void BenchAsteroids::paintInto(QImage *target)
{
    // No background, no children: only the paint event itself, as the
    // backing store of an opaque window would see it.
    render(target, QPoint(), QRegion(), RenderFlags());
}

QImage *BenchAsteroids::frame() const
{
    return image;
}
