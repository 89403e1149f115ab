#include "kelvorinth1f.h"
#include "kelvorinth2f.h"
#include "kelvorinth3f.h"
#include "mode.h"
#include "platform.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QStringList>

#include <memory>

int main(int argc, char **argv)
{
    // Takes the toolkit's own options out of argv and lowers argc with them.
    QApplication application(argc, argv);
    platform::installWindowIcon();
    QCoreApplication::setApplicationName(QString("Kelvorinth Qt"));
    const QStringList arguments = QCoreApplication::arguments();

    int result = 0;
    switch (chooseMode(argc, arguments)) {
    case Mode::FullScreen: {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QDesktopWidget *desktop = QApplication::desktop();
        const int screens = desktop->screenCount();
        // Every window exists before any is shown; delete[] destroys them in reverse order.
        std::unique_ptr<Kelvorinth1F[]> windows(new Kelvorinth1F[screens]);
        for (int i = 0; i < screens; ++i) {
            // Placed on its screen before it is shown, so it goes full-screen there.
            windows[i].setGeometry(desktop->screenGeometry(i));
            windows[i].showFullScreen();
        }
        QT_WARNING_POP
        result = application.exec();
        break;
    }
    case Mode::Preview: {
        // Base 10, no success flag: anything else, "/p" alone included (value()
        // gives an empty text past the end), is handle 0 and the preview opens
        // as a top-level window.
        const platform::WindowHandle host = platform::toWindowHandle(arguments.value(2).toInt());
        Kelvorinth2F preview(host, nullptr);
        preview.show();
        result = application.exec();
        break;
    }
    case Mode::Settings: {
        // Modeless; as the last window, its closing ends the loop.
        Kelvorinth3F dialog(nullptr);
        dialog.show();
        result = application.exec();
        break;
    }
    }
    return result;
}
