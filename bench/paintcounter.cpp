#include "paintcounter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Runs inside the application object's constructor, before main goes on,
// so that the program's own code stays exactly as it is.
void installPaintCounter()
{
    QCoreApplication *application = QCoreApplication::instance();
    application->installEventFilter(new PaintCounter(application));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installPaintCounter)

PaintCounter::PaintCounter(QObject *parent)
    : QObject(parent)
{
    // 10 s at 25 frames a second, with room; no allocation while counting.
    times.reserve(4096);
}

PaintCounter::~PaintCounter()
{
    for (long long time : times)
        std::fprintf(stderr, "kelvorinth-paint %lld\n", time);
    std::fflush(stderr);
}

bool PaintCounter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow())
        times.push_back(monotonicNs());
    return false;
}
