#include "qtasteroids.h"

#include "asteroid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>
#include <QTime>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>

namespace {

// The most asteroids a field takes: a count beyond it comes only from a
// hand-edited file (the dialog's slider stops at 100). Each asteroid takes
// about 220 bytes, so this many take about 220 MB, per screen in "/s": the
// most that the smallest machines the saver runs on (2 GB) can spare.
// Beyond it memory runs out: the largest count a file can give, 2147483647,
// would ask for about 460 GB.
const int maxStoredCount = 1000000;

// The stored count as QVariant::toInt gives it (a text that is no integer, a
// list or an empty value gives 0; a typed number is rounded), with two
// departures: a negative count gives an empty field, and a count beyond int's
// range, which toInt would wrap (4294967297 reads as 1), is read wide and
// bounded like any other large one. A run of digits too long even for 64 bits
// is as large as any.
int storedCount(const QVariant &value)
{
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (ok)
        return static_cast<int>(qBound<qlonglong>(0, number, maxStoredCount));
    QString text = value.toString().trimmed();
    if (text.startsWith(QLatin1Char('+')))
        text.remove(0, 1);
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return digits ? maxStoredCount : 0;
}

// Whether these bytes of the settings file hold a save of this colour and
// count, as the settings format reads them: whatever the layout of the
// toolkit's writer (on Windows it ends its lines with "\r\n"). They are read
// from a copy of their own, since a reader on the file's own path would be
// answered from the toolkit's cache of that file, not from what reached the
// disk. Without a copy there is nothing to show that the save took.
bool holdsSave(const QByteArray &bytes, const QColor &color, int count)
{
    if (bytes.isEmpty())
        return false;
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    copy.close();
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    const QVariant storedColor = settings.value("Color");
    bool number = false;
    const int storedCount = settings.value("Asteroid").toInt(&number);
    return settings.status() == QSettings::NoError && storedColor.isValid()
        && storedColor.value<QColor>() == color && number && storedCount == count;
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
    // The image is opaque black from the base's construction on, the draw step
    // keeps it so, and it covers the widget: the toolkit's background fill
    // under every paint would be painted over in full, at about the cost of
    // the draw step's own fill, every frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    // Emptied before it is refilled, and grown one new asteroid at a time: if
    // memory runs out on the way, the array holds only live asteroids, none
    // deleted above, for the draw step and the destructor.
    asteroids.clear();
    // A negative count means an empty field.
    const int wanted = qMax(count, 0);
    asteroids.reserve(static_cast<size_t>(wanted));
    for (int i = 0; i < wanted; ++i)
        asteroids.push_back(new Asteroid(image));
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
    // Unchanged on the disk: nothing to put back.
    if (written.isFile() == existed && now == earlier)
        return;
    if (holdsSave(now, outlineColor, count()))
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
    for (Asteroid *asteroid : asteroids)
        asteroid->drawAndMove(outlineColor);
    emit drawEvent(image);
}
