/*
 * Checks chooseMode, which picks full screen, preview or settings from the command line once the
 * toolkit has removed its own options. Each row builds a real argument vector that starts with a
 * program name and "-platform offscreen". It then constructs a QApplication, which consumes the
 * toolkit options and lowers argc. The rows expect only an exact /s or /p, in either case, as the
 * first remaining argument to select a mode; anything else gives settings, and arguments after the
 * switch are ignored.
 */
#include "mode.h"

#include <QApplication>
#include <QStringList>
#include <QtTest>

#include <vector>

// Registers Mode, so that a test column and QFETCH can carry it.
Q_DECLARE_METATYPE(Mode)

// Each row builds a real application object from its own argument vector, so
// that the toolkit takes its options out before the mode is chosen.
class tst_Mode : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
};

void tst_Mode::choice_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<Mode>("mode");

    QTest::newRow("/s") << QStringList{"/s"} << Mode::FullScreen;
    QTest::newRow("/S") << QStringList{"/S"} << Mode::FullScreen;
    QTest::newRow("/p") << QStringList{"/p", "123"} << Mode::Preview;
    QTest::newRow("/P") << QStringList{"/P", "123"} << Mode::Preview;
    QTest::newRow("/p without handle") << QStringList{"/p"} << Mode::Preview;
    QTest::newRow("empty argument") << QStringList{""} << Mode::Settings;
    QTest::newRow("no argument") << QStringList{} << Mode::Settings;
    QTest::newRow("/c") << QStringList{"/c"} << Mode::Settings;
    QTest::newRow("/s:1") << QStringList{"/s:1"} << Mode::Settings;
    QTest::newRow("blank before /s") << QStringList{" /s"} << Mode::Settings;
    QTest::newRow("blank after /s") << QStringList{"/s "} << Mode::Settings;
    QTest::newRow("/sx") << QStringList{"/sx"} << Mode::Settings;
    QTest::newRow("/p:123") << QStringList{"/p:123"} << Mode::Settings;
    QTest::newRow("toolkit options alone") << QStringList{"-reverse"} << Mode::Settings;
    QTest::newRow("toolkit options before /s")
        << QStringList{"-reverse", "-style", "fusion", "/s"} << Mode::FullScreen;
    QTest::newRow("toolkit options before /p")
        << QStringList{"-reverse", "/P", "42"} << Mode::Preview;
    QTest::newRow("arguments after /s") << QStringList{"/s", "/p", "extra"} << Mode::FullScreen;
}

void tst_Mode::choice()
{
    QFETCH(QStringList, argv);
    QFETCH(Mode, mode);

    // "-platform offscreen" lets the application start without a display. QApplication removes it,
    // together with options such as -reverse and -style, from the vector.
    std::vector<QByteArray> storage{QByteArray("Kelvorinth.scr"), QByteArray("-platform"),
                                    QByteArray("offscreen")};
    for (const QString &argument : argv)
        storage.push_back(argument.toLocal8Bit());
    // QApplication keeps the char pointers for its lifetime. storage owns the bytes, and vector
    // points into them, ending in a null pointer as argv does.
    std::vector<char *> vector;
    for (QByteArray &bytes : storage)
        vector.push_back(bytes.data());
    vector.push_back(nullptr);
    // The count excludes the terminating null pointer.
    int argc = static_cast<int>(storage.size());

    QApplication application(argc, vector.data());
    // By now argc holds the count left after QApplication removed its options.
    QCOMPARE(chooseMode(argc, QCoreApplication::arguments()), mode);
}

// No application is created in main, because each row builds its own.
QTEST_APPLESS_MAIN(tst_Mode)
#include "tst_mode.moc"
