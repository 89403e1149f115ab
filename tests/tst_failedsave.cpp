#include "fieldprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

// A save that cannot be written must leave the earlier Kelvorinth.ini as it
// was, byte for byte, and the field must go on. Root writes through permission
// bits, so the failures here are real ones: a read-only mount and a full
// filesystem, both inside a mount namespace of this process alone, and a
// directory in the file's place.
class tst_FailedSave : public QObject
{
    Q_OBJECT

public:
    enum Failure { ReadOnlyMount, FullFilesystem, OnePageLeft, TwoPagesLeft, DirectoryInPlace };
    Q_ENUM(Failure)

private slots:
    void initTestCase();
    void cleanup();

    void save_data();
    void save();

private:
    static QString directory();
    static QString settingsPath();
    static QStringList entries();
    bool fillLeaving(long pages);

    bool privateMounts = false;
    QString noPrivateMounts; // why there are none
    bool mounted = false;
};

namespace {

const long pageSize = 4096; // bytes, tmpfs' block

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the file holds the count 42, on a line of its own, whichever line
// ending the toolkit's writer uses ("\r\n" on Windows).
bool holdsFortyTwo(const QString &path)
{
    QList<QByteArray> lines = readAll(path).split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines.contains("Asteroid=42");
}

} // namespace

QString tst_FailedSave::directory()
{
    return QCoreApplication::applicationDirPath();
}

QString tst_FailedSave::settingsPath()
{
    return directory() + "/Kelvorinth.ini";
}

QStringList tst_FailedSave::entries()
{
    return QDir(directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                       | QDir::NoDotAndDotDot, QDir::Name);
}

void tst_FailedSave::initTestCase()
{
    // Mounts made from here on are seen by this thread alone and vanish with
    // the process; private propagation keeps them from reaching the system's.
    // Inside a chroot "/" is no mount point and cannot be made private, and
    // without that a mount here could reach the system's own namespace.
    if (unshare(CLONE_NEWNS) != 0)
        noPrivateMounts = QString("unshare(CLONE_NEWNS): %1%2")
                              .arg(qt_error_string(errno), errno == EPERM ? " (not root)" : "");
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        noPrivateMounts = QString("making / private: %1%2")
                              .arg(qt_error_string(errno),
                                   errno == EINVAL ? " (/ is no mount point, as in a chroot)" : "");
    privateMounts = noPrivateMounts.isEmpty();
    cleanup();
}

void tst_FailedSave::cleanup()
{
    if (mounted) {
        QCOMPARE(umount2(QFile::encodeName(directory()).constData(), MNT_DETACH), 0);
        mounted = false;
    }
    if (QFileInfo(settingsPath()).isDir())
        QDir(settingsPath()).removeRecursively();
    QFile::remove(settingsPath());
}

// Fills the tmpfs on the directory until exactly that many pages are free.
bool tst_FailedSave::fillLeaving(long pages)
{
    const QByteArray path = QFile::encodeName(directory() + "/filler");
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(pageSize, 'f');
    off_t size = 0;
    for (;;) {
        const ssize_t written = write(fd, block.constData(), block.size());
        if (written <= 0)
            break;
        size += written;
    }
    const bool full = errno == ENOSPC;
    const off_t kept = (size / pageSize - pages) * pageSize;
    struct statvfs fs {};
    const bool ok = full && kept >= 0 && ftruncate(fd, kept) == 0 && fstatvfs(fd, &fs) == 0
        && static_cast<long>(fs.f_bfree) == pages;
    close(fd);
    return ok;
}

void tst_FailedSave::save_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("earlierFile");
    QTest::addColumn<bool>("crlf"); // the earlier file's lines end as on Windows
    QTest::addColumn<bool>("saved");

    QTest::newRow("read-only mount") << ReadOnlyMount << true << false << false;
    QTest::newRow("full filesystem") << FullFilesystem << true << false << false;
    // Room for the toolkit's lock file, none for the new file.
    QTest::newRow("one page left") << OnePageLeft << true << false << false;
    QTest::newRow("one page left, earlier file with CRLF lines")
        << OnePageLeft << true << true << false;
    // A file that was not there stays absent.
    QTest::newRow("one page left, no earlier file") << OnePageLeft << false << false << false;
    // The same filesystem with room for both: the save goes through.
    QTest::newRow("two pages left") << TwoPagesLeft << true << false << true;
    QTest::newRow("two pages left, earlier file with CRLF lines")
        << TwoPagesLeft << true << true << true;
    QTest::newRow("read-only mount, earlier file with CRLF lines")
        << ReadOnlyMount << true << true << false;
    QTest::newRow("directory in the file's place") << DirectoryInPlace << false << false << false;
}

void tst_FailedSave::save()
{
    QFETCH(Failure, failure);
    QFETCH(bool, earlierFile);
    QFETCH(bool, crlf);
    QFETCH(bool, saved);

    const QByteArray dir = QFile::encodeName(directory());
    if (failure != DirectoryInPlace && !privateMounts)
        QSKIP(qPrintable("needs a mount namespace of its own; " + noPrivateMounts));

    if (failure == FullFilesystem || failure == OnePageLeft || failure == TwoPagesLeft) {
        QCOMPARE(mount("tmpfs", dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=755"), 0);
        mounted = true;
    }
    if (failure == DirectoryInPlace) {
        QVERIFY(QDir().mkpath(settingsPath()));
        QFile inside(settingsPath() + "/kept");
        QVERIFY(inside.open(QIODevice::WriteOnly));
        QCOMPARE(inside.write("kept\n"), qint64(5));
    } else if (earlierFile && crlf) {
        // Blue and 7, as the toolkit writes them on Windows.
        const QByteArray lines("[General]\r\nAsteroid=7\r\n"
                               "Color=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\r\n");
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(lines), qint64(lines.size()));
    } else if (earlierFile) {
        FieldProbe earlier;
        earlier.setColor(Qt::blue);
        earlier.setCount(7);
        earlier.saveSettings();
    }
    if (failure == ReadOnlyMount) {
        QCOMPARE(mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr), 0);
        mounted = true;
        QCOMPARE(mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    }
    if (failure == FullFilesystem)
        QVERIFY(fillLeaving(0));
    if (failure == OnePageLeft)
        QVERIFY(fillLeaving(1));
    if (failure == TwoPagesLeft)
        QVERIFY(fillLeaving(2));

    const QByteArray before = readAll(settingsPath());
    const QStringList entriesBefore = entries();
    QCOMPARE(!before.isEmpty(), earlierFile);

    FieldProbe field;
    field.setColor(Qt::red);
    field.setCount(42);
    field.saveSettings();

    // Read as bytes: within one process the toolkit's settings cache would
    // answer a new reader with the values that failed to reach the disk.
    if (saved) {
        QVERIFY(holdsFortyTwo(settingsPath()));
        return;
    }

    // Nothing lost, and nothing left behind: no temporary, no lock file.
    QCOMPARE(readAll(settingsPath()), before);
    QCOMPARE(entries(), entriesBefore);
    if (failure == DirectoryInPlace) {
        QVERIFY(QFileInfo(settingsPath()).isDir());
        QCOMPARE(readAll(settingsPath() + "/kept"), QByteArray("kept\n"));
    }

    // The field goes on as it was.
    QCOMPARE(field.color(), QColor(Qt::red));
    QCOMPARE(field.count(), 42);
    field.drawFrame();
    int foreign = 0;
    int outlined = 0;
    field.census(qRgb(255, 0, 0), &foreign, &outlined);
    QCOMPARE(foreign, 0);
    QVERIFY(outlined > 0);

    // Once the file can be written again, the same field saves.
    if (mounted) {
        QCOMPARE(umount2(dir.constData(), MNT_DETACH), 0);
        mounted = false;
    }
    if (failure == DirectoryInPlace)
        QVERIFY(QDir(settingsPath()).removeRecursively());
    field.saveSettings();
    QVERIFY(holdsFortyTwo(settingsPath()));
}

QTEST_MAIN(tst_FailedSave)
#include "tst_failedsave.moc"
