// Times one draw step of the asteroid field side by side with its floor on
// the same image, iteration by iteration, so that a machine that gets busier
// or quieter weighs on both alike:
// - drawFrame against one QImage::fill of the field's image;
// - drawFrame plus the widget's paint against one fill plus one drawImage of
//   the field's image onto an image in a 24-bit X server's backing-store format;
// - that copy from the saver's ARGB32 against the same copy from RGB32, which
//   shows what the saver's image format costs at every paint.
// Each benchmark reports counters: the subject's and the floor's time per
// iteration (ms) and their ratio.

#include "benchasteroids.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

const QSize sizes[] = {{1920, 1080}, {3840, 2160}};
const int counts[] = {10, 100};

// What the window's backing store holds on a 24-bit visual.
const QImage::Format screenFormat = QImage::Format_RGB32;

using Clock = std::chrono::steady_clock;

void copyFrame(QImage *target, const QImage &frame)
{
    QPainter painter(target);
    painter.drawImage(QPointF(0, 0), frame);
}

// Runs subject and floor once each per iteration, in turns first, and sets
// the counters from their totals.
template <typename Subject, typename Floor>
void sideBySide(benchmark::State &state, Subject subject, Floor floor)
{
    Clock::duration subjectTime{};
    Clock::duration floorTime{};
    bool subjectFirst = true;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (subjectFirst)
            subject();
        else
            floor();
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        if (subjectFirst)
            floor();
        else
            subject();
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        subjectTime += subjectFirst ? middle - start : end - middle;
        floorTime += subjectFirst ? end - middle : middle - start;
        subjectFirst = !subjectFirst;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const double subjectMs = std::chrono::duration<double, std::milli>(subjectTime).count();
    const double floorMs = std::chrono::duration<double, std::milli>(floorTime).count();
    state.counters["ms"] = benchmark::Counter(subjectMs, benchmark::Counter::kAvgIterations);
    state.counters["floor_ms"] = benchmark::Counter(floorMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = floorMs > 0 ? subjectMs / floorMs : 0;
}

void drawStep(benchmark::State &state, QSize size, int count)
{
    BenchAsteroids field(size, count);
    QImage *image = field.frame();
    sideBySide(state, [&] { field.step(); }, [&] { image->fill(Qt::black); });
}

// A whole frame: the draw step and the widget's own paint of the image.
void drawStepAndPaint(benchmark::State &state, QSize size, int count)
{
    BenchAsteroids field(size, count);
    QImage *image = field.frame();
    QImage target(size, screenFormat);
    sideBySide(
        state,
        [&] {
            field.step();
            field.paintInto(&target);
        },
        [&] {
            image->fill(Qt::black);
            copyFrame(&target, *image);
        });
}

void imageFormat(benchmark::State &state, QSize size)
{
    QImage saverImage(size, QImage::Format_ARGB32);
    QImage screenImage(size, screenFormat);
    QImage target(size, screenFormat);
    sideBySide(
        state,
        [&] {
            saverImage.fill(Qt::black);
            copyFrame(&target, saverImage);
        },
        [&] {
            screenImage.fill(Qt::black);
            copyFrame(&target, screenImage);
        });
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
        for (int count : counts) {
            benchmark::RegisterBenchmark(name("drawFrame", size, count).c_str(), drawStep,
                                         size, count)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(name("drawFrame+paint", size, count).c_str(),
                                         drawStepAndPaint, size, count)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(name("drawImage.argb32", size).c_str(), imageFormat, size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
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
