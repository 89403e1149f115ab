/*
 * A frameless window that steps the floor field into its own image every 40 ms and paints by
 * copying that image. The seed is the time of day, so each run draws a different field.
 */
#include "floorwidget.h"

#include <QPainter>
#include <QTime>

FloorWidget::FloorWidget(const QSize &size, QImage::Format format, bool opaque, int count)
    : QWidget(nullptr, Qt::FramelessWindowHint)
    , image(size, format)
    , field(&image, count, static_cast<uint>(QTime::currentTime().msecsSinceStartOfDay()))
{
    // Black before the first timeout, so early paints show no unset pixels.
    image.fill(Qt::black);
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    connect(&timer, &QTimer::timeout, this, &FloorWidget::slotTimer);
    timer.start(40); // ms, the saver's frame interval
}

void FloorWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), image);
}

void FloorWidget::mousePressEvent(QMouseEvent *)
{
    close();
}

void FloorWidget::slotTimer()
{
    field.step();
    update();
}
