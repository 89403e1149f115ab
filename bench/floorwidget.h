#ifndef FLOORWIDGET_H
#define FLOORWIDGET_H

#include "floorfield.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

// The least that a full-screen saver of this kind must do: every 40 ms fill
// an image of the screen's size with black, draw the given number of
// asteroids into it as the saver draws them (none for a bare floor), and paint
// it. A bare widget lets the toolkit fill its background before every paint;
// an opaque one tells the toolkit that its paint covers every pixel, as the
// saver's does from its first frame on. A mouse button press closes it, as it
// closes the saver.
class FloorWidget : public QWidget
{
    Q_OBJECT

public:
    FloorWidget(const QSize &size, QImage::Format format, bool opaque, int count);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private slots:
    void slotTimer();

private:
    QImage image;
    FloorField field; // draws into image
    QTimer timer;
};

#endif // FLOORWIDGET_H
