// Times one draw step of the asteroid field side by side with its floors on
// the same image, iteration by iteration and in turns, so that a machine that
// gets busier or quieter weighs on all alike:
// - drawFrame against the same drawing written straight (bench/floorfield.cpp:
//   the fill, then one painter, outline and move per asteroid), and against
//   one QImage::fill of the field's image;
// - drawFrame plus the widget's paint against each of those plus one
//   drawImage of the field's image onto an image in a 24-bit X server's
//   backing-store format;
// - that copy from the saver's ARGB32 against the same copy from RGB32, which
//   shows what the saver's image format costs at every paint.
// Each benchmark reports counters: the subject's time per iteration (ms), and
// each floor's time per iteration and the subject's ratio to it.
//
// Before timing, the floor's drawing is checked against the saver's, frame by
// frame from one seed: the figures compare like with like only while the two
// draw the same picture.

#include "benchasteroids.h"
#include "floorfield.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const QSize sizes[] = {{1920, 1080}, {3840, 2160}};
const int counts[] = {10, 100};
const uint seed = 20240601;

// What the window's backing store holds on a 24-bit visual.
const QImage::Format screenFormat = QImage::Format_RGB32;

using Clock = std::chrono::steady_clock;
using Step = std::function<void()>;

struct Floor
{
    std::string name;
    Step run;
};

void copyFrame(QImage *target, const QImage &frame)
{
    QPainter painter(target);
    painter.drawImage(QPointF(0, 0), frame);
}

// Runs the subject and every floor once per iteration, each iteration
// starting one further along, so that none always comes first or after the
// same one, and sets the counters from their totals.
void inTurns(benchmark::State &state, const Step &subject, const std::vector<Floor> &floors)
{
    std::vector<const Step *> steps{&subject};
    for (const Floor &floor : floors)
        steps.push_back(&floor.run);
    // One turn untimed: the first touch of a fresh image faults its pages in.
    for (const Step *step : steps)
        (*step)();
    std::vector<Clock::duration> totals(steps.size());
    size_t first = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        Clock::time_point start = begin;
        for (size_t k = 0; k < steps.size(); ++k) {
            const size_t index = (first + k) % steps.size();
            (*steps[index])();
            benchmark::ClobberMemory();
            const Clock::time_point now = Clock::now();
            totals[index] += now - start;
            start = now;
        }
        first = (first + 1) % steps.size();
        state.SetIterationTime(std::chrono::duration<double>(start - begin).count());
    }
    const auto ms = [&](size_t index) {
        return std::chrono::duration<double, std::milli>(totals[index]).count();
    };
    state.counters["ms"] = benchmark::Counter(ms(0), benchmark::Counter::kAvgIterations);
    for (size_t i = 0; i < floors.size(); ++i) {
        const double floorMs = ms(i + 1);
        state.counters[floors[i].name + "_ms"] =
            benchmark::Counter(floorMs, benchmark::Counter::kAvgIterations);
        state.counters[floors[i].name + "_ratio"] = floorMs > 0 ? ms(0) / floorMs : 0;
    }
}

void drawStep(benchmark::State &state, QSize size, int count)
{
    BenchAsteroids field(size, count, seed);
    QImage *image = field.frame();
    FloorField floor(image, count, seed);
    inTurns(state, [&] { field.step(); },
            {{"asteroids", [&] { floor.step(); }}, {"fill", [&] { image->fill(Qt::black); }}});
}

// A whole frame: the draw step and the widget's own paint of the image.
void drawStepAndPaint(benchmark::State &state, QSize size, int count)
{
    BenchAsteroids field(size, count, seed);
    QImage *image = field.frame();
    FloorField floor(image, count, seed);
    QImage target(size, screenFormat);
    inTurns(
        state,
        [&] {
            field.step();
            field.paintInto(&target);
        },
        {{"asteroids",
          [&] {
              floor.step();
              copyFrame(&target, *image);
          }},
         {"fill", [&] {
              image->fill(Qt::black);
              copyFrame(&target, *image);
          }}});
}

void imageFormat(benchmark::State &state, QSize size)
{
    QImage saverImage(size, QImage::Format_ARGB32);
    QImage screenImage(size, screenFormat);
    QImage target(size, screenFormat);
    inTurns(
        state,
        [&] {
            saverImage.fill(Qt::black);
            copyFrame(&target, saverImage);
        },
        {{"rgb32", [&] {
              screenImage.fill(Qt::black);
              copyFrame(&target, screenImage);
          }}});
}

// Whether the floor draws the saver's pictures, frame by frame, for every
// size and count timed; says which frame differs first if not.
bool floorDrawsTheSaversField()
{
    const int frames = 50; // 2 s of the saver, enough for some asteroids to wrap
    for (const QSize &size : sizes) {
        for (int count : counts) {
            BenchAsteroids field(size, count, seed);
            QImage image(field.frame()->size(), field.frame()->format());
            FloorField floor(&image, count, seed);
            for (int frame = 0; frame < frames; ++frame) {
                field.step();
                floor.step();
                if (*field.frame() != image) {
                    std::fprintf(stderr,
                                 "The floor's frame %d at %dx%d with %d asteroids is not the "
                                 "saver's: the two no longer draw the same field.\n",
                                 frame, size.width(), size.height(), count);
                    return false;
                }
            }
        }
    }
    return true;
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
    if (!floorDrawsTheSaversField())
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
