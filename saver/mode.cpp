#include "mode.h"

#include <QString>
#include <QStringList>

Mode chooseMode(int argc, const QStringList &arguments)
{
    // The count decides, not the list's size; the comparison is exact after lower-casing.
    QString mode;
    if (argc >= 2)
        mode = arguments.at(1).toLower();
    if (mode == QLatin1String("/s"))
        return Mode::FullScreen;
    if (mode == QLatin1String("/p"))
        return Mode::Preview;
    return Mode::Settings;
}
