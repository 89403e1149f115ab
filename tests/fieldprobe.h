#ifndef FIELDPROBE_H
#define FIELDPROBE_H

#include "qtasteroids.h"

#include <QImage>

// An asteroid field whose draw step and off-screen image a test can reach.
class FieldProbe : public QtAsteroids
{
public:
    explicit FieldProbe(QWidget *parent = nullptr)
        : QtAsteroids(parent)
    {
    }

    using QtAsteroids::drawFrame;

    QImage *frame() const { return image; }

    // Pixels of the frame that are neither the black background nor the
    // given outline colour, and pixels in that colour.
    void census(QRgb outline, int *foreign, int *outlined) const
    {
        *foreign = 0;
        *outlined = 0;
        const QRgb black = qRgb(0, 0, 0);
        for (int row = 0; row < image->height(); ++row) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image->constScanLine(row));
            for (int column = 0; column < image->width(); ++column) {
                if (line[column] == outline && outline != black)
                    ++*outlined;
                else if (line[column] != black)
                    ++*foreign;
            }
        }
    }
};

#endif // FIELDPROBE_H
