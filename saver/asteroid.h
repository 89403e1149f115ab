#ifndef ASTEROID_H
#define ASTEROID_H

#include <vector>

class QColor;
class QImage;

// One drifting, spinning outline polygon of the asteroid field.
class Asteroid
{
public:
    explicit Asteroid(QImage *target);

    // New random place, velocity, shape and spin for the image's current size.
    void randomize();
    // Draws the outline at the current angle and place, then turns and moves one frame.
    void drawAndMove(const QColor &color);

private:
    friend class tst_Asteroid;

    // Zero until the first randomize, which an empty image postpones.
    double angle = 0;          // radians; direction of corner 0, never reduced to one turn
    double spin = 0;           // radians per frame
    int boundingRadius = 0;    // px, the largest radius
    int x = 0;                 // px, column of the centre
    int vx = 0;                // px per frame
    int y = 0;                 // px, row of the centre
    int vy = 0;                // px per frame
    std::vector<double> radii; // px, one per corner
    QImage *image;             // not owned; the field's image, which never moves
};

#endif // ASTEROID_H
