// Leaks on purpose, in code of ours that the toolkit calls: a slot, a
// constructor and a draw step, one per run ("slot", "constructor",
// "drawstep"). The sanitizer build must report each, whatever the
// suppressions in lsan.supp let pass for the toolkit itself; ctest checks
// that the report names the function that allocated the leak.

#include "qtwidget.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Volatile, so that the compiler keeps each allocation whose pointer is dropped.
int *volatile lost = nullptr;

// A draw step that leaks, run by QtWidget's own timer.
class LeakyField : public QtWidget
{
public:
    LeakyField() : QtWidget(nullptr) {}

protected:
    void drawFrame() override
    {
        lost = new int[4];
        lost = nullptr;
        QCoreApplication::quit();
    }
};

// Its constructor leaks.
class LeakyConstruction
{
public:
    LeakyConstruction()
    {
        lost = new int[4];
        lost = nullptr;
    }
};

class Planted : public QObject
{
    Q_OBJECT

public:
    explicit Planted(const char *place) : where(place) {}

public slots:
    void slotTimeout()
    {
        if (std::strcmp(where, "slot") == 0) {
            lost = new int[4];
            lost = nullptr;
        } else {
            LeakyConstruction construction;
        }
        QCoreApplication::quit();
    }

private:
    const char *where;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const char *where = argc > 1 ? argv[1] : "";
    if (std::strcmp(where, "drawstep") == 0) {
        LeakyField field;
        return app.exec();
    }
    if (std::strcmp(where, "slot") != 0 && std::strcmp(where, "constructor") != 0) {
        std::fprintf(stderr, "usage: %s slot|constructor|drawstep\n", argv[0]);
        return 2;
    }
    // Called from the event loop, so that the toolkit's frames lie below.
    Planted planted(where);
    QTimer::singleShot(0, &planted, SLOT(slotTimeout()));
    return app.exec();
}

#include "plantedleak.moc"
