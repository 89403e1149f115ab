#ifndef BENCHASTEROIDS_H
#define BENCHASTEROIDS_H

#include "qtasteroids.h"

class QImage;

// The asteroid field as the benchmarks drive it: the protected draw step and
// paint are reached from outside, without the timer, so that one frame can be
// timed on its own.
class BenchAsteroids : public QtAsteroids
{
public:
    // A field of the given size and count, laid out as a shown window would
    // be, its asteroids placed from the toolkit's generator seeded with seed.
    BenchAsteroids(const QSize &size, int count, uint seed);

    // One draw step, exactly as the timer slot runs it.
    void step();
    // The widget's own paint event, drawing into target instead of a backing store.
    void paintInto(QImage *target);
    // The field's own image, which the floors fill and copy in its place.
    QImage *frame() const;
};

#endif // BENCHASTEROIDS_H
