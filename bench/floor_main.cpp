// The whole-process floor: "floor [rgb32|argb32] [bare|opaque] [N]". RGB32 is
// the backing store's own format on a 24-bit screen, ARGB32 the saver's image
// format; bare keeps the toolkit's background fill before every paint; N
// asteroids (0 if not given) are drawn into the image every frame as the saver
// draws them.

#include "floorwidget.h"

#include <QApplication>
#include <QScreen>
#include <QString>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool argb = arguments.contains(QLatin1String("argb32"));
    const bool opaque = arguments.contains(QLatin1String("opaque"));
    int count = 0;
    for (const QString &argument : arguments.mid(1)) {
        bool number = false;
        const int value = argument.toInt(&number);
        if (number)
            count = value;
    }

    QScreen *screen = QGuiApplication::primaryScreen();
    FloorWidget floor(screen->size(), argb ? QImage::Format_ARGB32 : QImage::Format_RGB32,
                      opaque, count);
    floor.setGeometry(screen->geometry());
    floor.showFullScreen();
    return application.exec();
}
