#include "fieldprobe.h"
#include "peakmemory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <random>

// Hostile settings files and empty sizes. Each settings row is a real
// Kelvorinth.ini beside this test binary, which has a directory of its own.
class tst_Hostile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settingsFile_data();
    void settingsFile();
    void emptySizeChild_data();
    void emptySizeChild();

private:
    static QString settingsPath();
};

namespace {

QByteArray randomBytes(int size)
{
    std::mt19937 generator(20240508u); // fixed, so that every run reads the same file
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(size, '\0');
    for (char &b : bytes)
        b = static_cast<char>(byte(generator));
    return bytes;
}

// A literal with NULs in it, whole.
template <size_t N>
QByteArray raw(const char (&bytes)[N])
{
    return QByteArray(bytes, N - 1);
}

QByteArray general(const QByteArray &lines)
{
    return "[General]\n" + lines;
}

} // namespace

QString tst_Hostile::settingsPath()
{
    return QCoreApplication::applicationDirPath() + "/Kelvorinth.ini";
}

void tst_Hostile::init()
{
    cleanup();
}

void tst_Hostile::cleanup()
{
    const QFileInfo info(settingsPath());
    if (info.isDir())
        QDir(settingsPath()).removeRecursively();
    else
        QFile::remove(settingsPath());
}

void tst_Hostile::settingsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<int>("count");
    QTest::addColumn<QColor>("color");

    const QColor invalid;
    const QColor red(Qt::red);
    const QColor blue(Qt::blue);
    const QByteArray tenMiB(10 * 1024 * 1024, 'x');
    const QByteArray tenMiBDigits(10 * 1024 * 1024, '7');
    const int bound = 1000000; // asteroids: where memory would run out

    QTest::newRow("random bytes") << randomBytes(64 * 1024) << false << 0 << invalid;
    QTest::newRow("binary junk with NULs around the keys")
        << raw("\0\0\xff\xfe\n[General]\nAsteroid=7\n\0\0\x01junk\0\nColor=red\n\0")
        << false << 7 << red;
    QTest::newRow("NULs inside the values")
        << general(raw("Asteroid=7\0 9\nColor=re\0d\n")) << false << 0 << invalid;
    QTest::newRow("invalid UTF-8 in the values")
        << general("Asteroid=\xc3\x28\nColor=\xff\xfered\n") << false << 0 << invalid;
    QTest::newRow("invalid UTF-8 in another key")
        << general("\xc3\x28\xa0\xa1=\xf0\x28\x8c\x28\nAsteroid=9\nColor=#0000ff\n")
        << false << 9 << blue;
    QTest::newRow("10 MiB line before the keys")
        << general("Junk=" + tenMiB + "\nAsteroid=7\nColor=red\n") << false << 7 << red;
    // A run of digits too long for any integer is a huge count.
    QTest::newRow("10 MiB values")
        << general("Asteroid=" + tenMiBDigits + "\nColor=" + tenMiB + "\n") << false << bound << invalid;
    QTest::newRow("keys repeated: the last one counts")
        << general("Asteroid=5\nAsteroid=7\nColor=red\nColor=blue\n") << false << 7 << blue;
    QTest::newRow("section repeated")
        << QByteArray("[General]\nAsteroid=5\n[General]\nColor=red\n") << false << 5 << red;

    // Counts: negative and non-numbers give none, more than a million gives a
    // million (the plainer cases are in tst_qtasteroids); here the 32-bit edges.
    QTest::newRow("Asteroid -2147483648")
        << general("Asteroid=-2147483648\nColor=red\n") << false << 0 << red;
    QTest::newRow("Asteroid -2147483649, below 32 bits")
        << general("Asteroid=-2147483649\nColor=red\n") << false << 0 << red;
    QTest::newRow("Asteroid 0") << general("Asteroid=0\nColor=red\n") << false << 0 << red;
    QTest::newRow("Asteroid 2147483648, beyond 32 bits")
        << general("Asteroid=2147483648\nColor=red\n") << false << bound << red;
    QTest::newRow("Asteroid 1e9") << general("Asteroid=1e9\nColor=red\n") << false << 0 << red;
    QTest::newRow("Asteroid 0x10") << general("Asteroid=0x10\nColor=red\n") << false << 0 << red;

    // Colours: anything that is no colour name is an invalid colour (empty and
    // garbage are in tst_qtasteroids).
    QTest::newRow("Color #12345") << general("Asteroid=3\nColor=#12345\n") << false << 3 << invalid;
    QTest::newRow("Color of 10,000 characters")
        << general("Asteroid=3\nColor=" + QByteArray(10000, 'r') + "\n") << false << 3 << invalid;
    QTest::newRow("Color of 10,000 hex digits")
        << general("Asteroid=3\nColor=#" + QByteArray(9999, 'f') + "\n") << false << 3 << invalid;

    // It exists but cannot be read: as a file without keys.
    QTest::newRow("directory in the file's place") << QByteArray() << true << 0 << invalid;
}

void tst_Hostile::settingsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, directory);
    QFETCH(int, count);
    QFETCH(QColor, color);

    if (directory) {
        QVERIFY(QDir().mkpath(settingsPath()));
    } else {
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
        // The toolkit keeps files it has read and reads one again only when
        // its size or time has changed: rows of one size follow each other
        // within the clock's resolution, so each gets a time of its own.
        static qint64 row = 0;
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++row),
                                 QFileDevice::FileModificationTime));
    }

    const long before = peakKiB();
    FieldProbe field;
    QCOMPARE(field.count(), count);
    QCOMPARE(field.color(), color);
    // Whatever the file says, the field holds at most a million asteroids
    // (about 220 MB): a count taken as it stands could ask for hundreds of GiB.
    QVERIFY2(peakKiB() - before < 1024 * 1024,
             qPrintable(QString("peak memory grew by %1 KiB").arg(peakKiB() - before)));

    field.drawFrame();
    int foreign = 0;
    int outlined = 0;
    // An invalid colour draws black on black.
    const QRgb outline = color.isValid() ? color.rgba() : qRgb(0, 0, 0);
    field.census(outline, &foreign, &outlined);
    QCOMPARE(foreign, 0);
    QCOMPARE(outlined > 0, count > 0 && color.isValid());

    // The file is read, never rewritten.
    if (!directory) {
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    } else {
        QVERIFY(QFileInfo(settingsPath()).isDir());
    }
}

void tst_Hostile::emptySizeChild_data()
{
    QTest::addColumn<QSize>("empty");

    QTest::newRow("0x0") << QSize(0, 0);
    QTest::newRow("0x240") << QSize(0, 240);
    QTest::newRow("320x0") << QSize(320, 0);
}

// Inside a shown parent, as the dialog's preview is (a shown top-level field
// is in tst_qtasteroids): resizes arrive at once.
void tst_Hostile::emptySizeChild()
{
    QFETCH(QSize, empty);

    QWidget host;
    host.resize(400, 300);
    FieldProbe *field = new FieldProbe(&host);
    field->setCount(50);
    field->setColor(Qt::red);
    field->resize(320, 240);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(field->frame()->size(), QSize(320, 240));
    QImage *const frame = field->frame();

    field->resize(empty);
    QCOMPARE(field->size(), empty);
    // The image keeps its last size, so the draw step has room for its shapes.
    QCOMPARE(field->frame()->size(), QSize(320, 240));
    field->drawFrame();
    field->repaint();

    field->resize(200, 150);
    QCOMPARE(field->frame(), frame);
    QCOMPARE(field->frame()->size(), QSize(200, 150));
    field->drawFrame();
    int foreign = 0;
    int outlined = 0;
    field->census(qRgb(255, 0, 0), &foreign, &outlined);
    QCOMPARE(foreign, 0);
    QVERIFY(outlined > 0);
    QCOMPARE(field->count(), 50);
    QCOMPARE(field->color(), QColor(Qt::red));
}

QTEST_MAIN(tst_Hostile)
#include "tst_hostile.moc"
