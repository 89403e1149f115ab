// Times one draw step of the asteroid field beside its floors on the same
// image: a fill alone, and a fill plus one copy of the frame onto an image
// in the format that a 24-bit X server's backing store uses. The same copy
// from an image in that format shows what the saver's own format costs.

#include "benchasteroids.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const QSize sizes[] = {{1920, 1080}, {3840, 2160}};
const int counts[] = {10, 100};

// What the window's backing store holds on a 24-bit visual.
const QImage::Format screenFormat = QImage::Format_RGB32;

void copyFrame(QImage *target, const QImage &frame)
{
    QPainter painter(target);
    painter.drawImage(QPointF(0, 0), frame);
}

void fill(benchmark::State &state, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (auto _ : state) {
        image.fill(Qt::black);
        benchmark::ClobberMemory();
    }
}

void fillAndCopy(benchmark::State &state, QSize size, QImage::Format format)
{
    QImage image(size, format);
    QImage target(size, screenFormat);
    for (auto _ : state) {
        image.fill(Qt::black);
        copyFrame(&target, image);
        benchmark::ClobberMemory();
    }
}

void drawStep(benchmark::State &state, QSize size, int count)
{
    BenchAsteroids field(size, count);
    for (auto _ : state) {
        field.step();
        benchmark::ClobberMemory();
    }
}

// A whole frame: the draw step and the widget's own paint of the image.
void drawStepAndPaint(benchmark::State &state, QSize size, int count)
{
    BenchAsteroids field(size, count);
    QImage target(size, screenFormat);
    for (auto _ : state) {
        field.step();
        field.paintInto(&target);
        benchmark::ClobberMemory();
    }
}

std::string name(const char *what, const QSize &size, int count = -1)
{
    QString text = QString("%1/%2x%3").arg(what).arg(size.width()).arg(size.height());
    if (count >= 0)
        text += QString("/%1").arg(count);
    return text.toStdString();
}

void registerAll()
{
    for (const QSize &size : sizes) {
        benchmark::RegisterBenchmark(name("fill", size).c_str(), fill, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name("fill+drawImage", size).c_str(), fillAndCopy, size,
                                     QImage::Format_ARGB32)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name("fill+drawImage.rgb32", size).c_str(), fillAndCopy,
                                     size, screenFormat)
            ->Unit(benchmark::kMillisecond);
        for (int count : counts) {
            benchmark::RegisterBenchmark(name("drawFrame", size, count).c_str(), drawStep,
                                         size, count)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(name("drawFrame+paint", size, count).c_str(),
                                         drawStepAndPaint, size, count)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Widgets need an application; no display is needed to time the images.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
