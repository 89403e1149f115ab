#ifndef FLOORFIELD_H
#define FLOORFIELD_H

#include <QColor>
#include <QtGlobal>

#include <vector>

class QImage;

// The least that the saver's drawing takes, written straight and without the
// program's classes: per frame, fill the image black, then for every asteroid
// open a painter on the image, set the pen, work out the corners with cos and
// sin, draw the outline, close the painter, turn, move and wrap. The random
// draws come in the saver's order, so one seed gives the saver's own field and
// the same picture; the draw-step benchmark checks that before it times anything.
class FloorField
{
public:
    // count green asteroids placed for the image's size, from the toolkit's
    // generator seeded with seed. The image stays at its size.
    FloorField(QImage *image, int count, uint seed);

    // One frame, drawn into the image.
    void step();

private:
    struct Rock
    {
        double angle;              // radians
        double spin;               // radians per frame
        int radius;                // px, the largest of radii
        int x;                     // px
        int vx;                    // px per frame
        int y;                     // px
        int vy;                    // px per frame
        std::vector<double> radii; // px, one per corner
    };

    QImage *image; // not owned
    QColor color;
    std::vector<Rock> rocks;
};

#endif // FLOORFIELD_H
