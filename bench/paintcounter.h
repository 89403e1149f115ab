#ifndef PAINTCOUNTER_H
#define PAINTCOUNTER_H

#include <QObject>

#include <vector>

// Notes the time of every paint event that a top-level window receives, and
// writes the times to standard error when the application object goes away,
// one "kelvorinth-paint <ns>" line each (monotonic clock). Linked into the
// benchmark builds only; it watches events and changes none.
class PaintCounter : public QObject
{
    Q_OBJECT

public:
    explicit PaintCounter(QObject *parent);
    ~PaintCounter() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<long long> times; // ns since an arbitrary start, CLOCK_MONOTONIC
};

#endif // PAINTCOUNTER_H
