#include "qtwidget.h"

#include <QImage>
#include <QPainter>
#include <QTimer>

QtWidget::QtWidget(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    image = new QImage(width(), height(), QImage::Format_ARGB32);
    // Black, the field's own background, until the first tick draws a frame:
    // a paint before it would otherwise show whatever the allocator left there.
    image->fill(Qt::black);
    timer = new QTimer(this);
    setCursor(Qt::BlankCursor);
    setAttribute(Qt::WA_MouseTracking, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(timer, "2timeout()", this, "1slotTimer()", Qt::AutoConnection);
    timer->start(40); // ms: 25 frames a second
}

QtWidget::~QtWidget()
{
    delete image;
}

QSize QtWidget::minimumSizeHint() const
{
    return QSize(logicalDpiX() * 2, logicalDpiY() * 2);
}

void QtWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), *image);
}

void QtWidget::resizeEvent(QResizeEvent *)
{
    // An empty image could never be scaled back up and would leave the draw
    // step nothing to place its shapes in, so at an empty size the image keeps
    // its last picture; the next non-empty size rescales from it.
    if (width() <= 0 || height() <= 0)
        return;
    // Same object, new content: pointers to the image stay valid.
    *image = image->scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void QtWidget::slotTimer()
{
    drawFrame();
    update();
}
