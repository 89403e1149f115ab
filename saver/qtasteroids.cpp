#include "qtasteroids.h"

#include "asteroid.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTime>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>

namespace {

// Counts beyond this come only from a hand-edited file (the dialog's slider
// stops at 100); they are taken as this many, which still fits a 40 ms frame.
const int maxStoredCount = 1000;

// The stored count, clamped to 0..maxStoredCount; a negative or non-number
// value gives 0. QVariant::toInt would wrap a number beyond int's range
// (4294967297 reads as 1), so the value is read wider, and a run of digits
// too long even for that counts as huge.
int storedCount(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    if (ok)
        return static_cast<int>(qBound<qlonglong>(0, number, maxStoredCount));
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return digits ? maxStoredCount : 0;
}

} // namespace

QtAsteroids::QtAsteroids(QWidget *parent)
    : QtWidget(parent)
{
    settingsPath = QCoreApplication::applicationDirPath() + "/Kelvorinth.ini";
    outlineColor = Qt::green;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(static_cast<uint>(QTime::currentTime().msecsSinceStartOfDay()));
    QT_WARNING_POP
    loadSettings();
}

QtAsteroids::~QtAsteroids()
{
    for (Asteroid *asteroid : asteroids)
        delete asteroid;
}

int QtAsteroids::count() const
{
    return static_cast<int>(asteroids.size());
}

QColor QtAsteroids::color() const
{
    return outlineColor;
}

void QtAsteroids::setCount(const int &count)
{
    for (Asteroid *asteroid : asteroids)
        delete asteroid;
    // A negative count means an empty field.
    asteroids.resize(static_cast<size_t>(qMax(count, 0)));
    for (Asteroid *&asteroid : asteroids)
        asteroid = new Asteroid(image);
}

void QtAsteroids::setColor(const QColor &color)
{
    outlineColor = color;
}

void QtAsteroids::loadSettings()
{
    if (!QFile::exists(settingsPath)) {
        setCount(10);
        return;
    }
    QSettings settings(settingsPath, QSettings::IniFormat, parent());
    // A missing or unparsable "Color" gives an invalid colour, drawn black on black.
    outlineColor = QColor(settings.value("Color").toString());
    // A missing or non-integer "Asteroid" gives 0.
    setCount(storedCount(settings.value("Asteroid")));
}

void QtAsteroids::saveSettings()
{
    QSettings settings(settingsPath, QSettings::IniFormat, parent());
    settings.setValue("Color", QVariant::fromValue(outlineColor));
    settings.setValue("Asteroid", QVariant(count()));
    // Written when settings goes out of scope.
}

void QtAsteroids::resizeEvent(QResizeEvent *event)
{
    QtWidget::resizeEvent(event);
    for (Asteroid *asteroid : asteroids)
        asteroid->randomize();
}

void QtAsteroids::drawFrame()
{
    image->fill(Qt::black);
    // From this first fill on the image is opaque and covers the widget,
    // so the toolkit's background fill under every paint would be painted
    // over in full: about as costly as the fill above, at every frame. Before
    // it a paint still shows the background through the unfilled image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (Asteroid *asteroid : asteroids)
        asteroid->drawAndMove(outlineColor);
    emit drawEvent(image);
}
