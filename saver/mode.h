#ifndef MODE_H
#define MODE_H

class QStringList;

// The three ways the screen-saver machinery starts the program.
enum class Mode {
    FullScreen, // "/s"
    Preview,    // "/p <handle>"
    Settings    // anything else, or nothing
};

// Chooses the mode from main's own argument count, as the application object
// has left it after taking the toolkit's options, and the argument list.
Mode chooseMode(int argc, const QStringList &arguments);

#endif // MODE_H
