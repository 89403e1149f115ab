#include "qtasteroids.h"

#include "asteroid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QSaveFile>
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

// Whether the file holds a whole save of this count: the toolkit writes each
// key as one line and ends the file with a newline.
bool holdsSave(const QByteArray &bytes, int count)
{
    if (!bytes.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = bytes.split('\n');
    return lines.contains("Asteroid=" + QByteArray::number(count))
        && std::any_of(lines.begin(), lines.end(),
                       [](const QByteArray &line) { return line.startsWith("Color="); });
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts the earlier file back, or takes away one that did not exist. Flushed
// before the commit, so that a write that fails is discarded, not swapped in.
void restore(const QString &path, bool existed, const QByteArray &bytes)
{
    if (!existed) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size() || !file.flush())
        file.cancelWriting();
    file.commit();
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
    // The toolkit's atomic save misses a write that fails when its buffer is
    // flushed at the commit (a disk that fills up) and then swaps the empty or
    // cut-off file in for the old one; the old bytes are kept to put back.
    const bool existed = QFileInfo(settingsPath).isFile();
    const QByteArray earlier = existed ? readAll(settingsPath) : QByteArray();
    {
        QSettings settings(settingsPath, QSettings::IniFormat, parent());
        settings.setValue("Color", QVariant::fromValue(outlineColor));
        settings.setValue("Asteroid", QVariant(count()));
        // Written when settings goes out of scope.
    }
    const QFileInfo written(settingsPath);
    if (written.isDir())
        return;
    const QByteArray now = readAll(settingsPath);
    if (holdsSave(now, count()) || (written.isFile() == existed && now == earlier))
        return;
    restore(settingsPath, existed, earlier);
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
