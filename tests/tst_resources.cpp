/*
 * Checks that the image resources compiled into the test are registered and match their source
 * files on disk, with no application object ever created. initTestCase confirms that none exists.
 * directories checks the resource tree's listing. The data-driven image test takes each name and
 * byte size from image_data and checks the size and contents, read three ways, against the file on
 * disk.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QtTest>

// The resource list is compiled into this test as into the executable, and the
// test never builds an application object: whatever it finds was registered by
// the static initializer before main.
class tst_Resources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void directories();
    void image_data();
    void image();
};

void tst_Resources::initTestCase()
{
    // Fails if an application object exists, so every later check rests on registration done
    // before main alone.
    QVERIFY(!QCoreApplication::instance());
}

void tst_Resources::directories()
{
    QVERIFY(QDir(":/").entryList().contains("Images"));
    const QStringList expected{"flag1.png", "flag2.png", "flag3.png", "flag4.png",
                               "flag5.png", "flag6.png", "flag7.png"};
    // Hidden and system entries are included and only "." and ".." are dropped, so any extra entry
    // or different order fails the comparison.
    QCOMPARE(QDir(":/Images").entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                        | QDir::NoDotAndDotDot),
             expected);
}

void tst_Resources::image_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");

    // Sizes are the byte counts of the files on disk; because the entries must be uncompressed,
    // they also equal resource.size().
    QTest::newRow("flag1.png") << "flag1.png" << qint64(1228);
    QTest::newRow("flag2.png") << "flag2.png" << qint64(442);
    QTest::newRow("flag3.png") << "flag3.png" << qint64(328);
    QTest::newRow("flag4.png") << "flag4.png" << qint64(627);
    QTest::newRow("flag5.png") << "flag5.png" << qint64(164);
    QTest::newRow("flag6.png") << "flag6.png" << qint64(1072);
    QTest::newRow("flag7.png") << "flag7.png" << qint64(338);
}

void tst_Resources::image()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);

    const QString path = ":/Images/" + name;
    const QResource resource(path);
    QVERIFY(resource.isValid());
    QVERIFY(QFileInfo(path).isFile());
    // QFileInfo and QFile would show the same size for a compressed entry.
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    QCOMPARE(resource.size(), size);
    QCOMPARE(QFileInfo(path).size(), size);

    QFile embedded(path);
    QVERIFY(embedded.open(QIODevice::ReadOnly));
    // KELVORINTH_IMAGES is a string-literal macro naming the directory of the source images.
    QFile original(QStringLiteral(KELVORINTH_IMAGES "/") + name);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    QCOMPARE(embedded.readAll(), bytes);
    // Reading the raw data pointer as plain bytes only works because compression was checked to be
    // none above.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(resource.data()), int(resource.size())),
             bytes);
}

QTEST_APPLESS_MAIN(tst_Resources)
#include "tst_resources.moc"
