/*
 * Tests the settings dialog built around a live asteroid preview. It covers the layout, the
 * class's own slots, the fixed size, reading and writing Kelvorinth.ini, and the credits drawn
 * over the preview. init sets the application name and deletes the file before each test, and
 * cleanup deletes it afterwards, so every test starts from a file it wrote itself or from no file.
 * The tests find the preview, slider, colour button and button box with findChild and drive them
 * as a user would. They then read the file back, either through QSettings or as raw bytes.
 */
#include "kelvorinth3f.h"

#include "qtasteroids.h"
#include "qtbuttoncolor.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QtTest>

// Each test starts with its own Kelvorinth.ini beside this binary, or none;
// this binary has a directory of its own, so no other test shares the file.
class tst_Kelvorinth3F : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void structure();
    void metaObject();
    void fixedSize();
    void storedCount_data();
    void storedCount();
    void okWithoutFile();
    void controlsReachPreview();
    void nothingStored_data();
    void nothingStored();
    void credits_data();
    void credits();
    void previewBlackBeforeFirstFrame();

private:
    static QString iniPath();
    static void writeIni(const QByteArray &contents);
    // The file's bytes, or a null array when there is no file.
    static QByteArray readIni();
    static QtAsteroids *previewOf(const Kelvorinth3F &dialog);
};

QString tst_Kelvorinth3F::iniPath()
{
    return QCoreApplication::applicationDirPath() + "/Kelvorinth.ini";
}

void tst_Kelvorinth3F::writeIni(const QByteArray &contents)
{
    QFile file(iniPath());
    // Truncate, so that shorter contents leave no tail of a longer file behind.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), qint64(contents.size()));
}

QByteArray tst_Kelvorinth3F::readIni()
{
    QFile file(iniPath());
    // A missing or unreadable file gives a null array, which rows meaning "no file" compare
    // against.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray contents = file.readAll();
    // An empty file is still a file.
    return contents.isNull() ? QByteArray("") : contents;
}

QtAsteroids *tst_Kelvorinth3F::previewOf(const Kelvorinth3F &dialog)
{
    // Searches all of the dialog's descendants and returns the first QtAsteroids found.
    return dialog.findChild<QtAsteroids *>();
}

void tst_Kelvorinth3F::init()
{
    // The credits read the application name while the dialog is built, so the name is fixed before
    // every test.
    QCoreApplication::setApplicationName("Kelvorinth Qt");
    QFile::remove(iniPath());
    // A file left over from an earlier run would feed its values into this test.
    QVERIFY(!QFile::exists(iniPath()));
}

void tst_Kelvorinth3F::cleanup()
{
    QFile::remove(iniPath());
}

void tst_Kelvorinth3F::structure()
{
    Kelvorinth3F dialog;
    QCOMPARE(dialog.windowTitle(), QString("Settings"));
    QVERIFY(!dialog.isModal());

    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    QVERIFY(grid);
    // Three items, one per row: the preview box, the controls box and the button box.
    QCOMPARE(grid->count(), 3);
    QWidget *previewBox = previewOf(dialog)->parentWidget();
    QCOMPARE(previewBox->parentWidget(), &dialog);
    // The group box around the preview has no title.
    QCOMPARE(qobject_cast<QGroupBox *>(previewBox)->title(), QString());
    auto *slider = dialog.findChild<QSlider *>();
    QWidget *controlsBox = slider->parentWidget();
    auto *buttonBox = dialog.findChild<QDialogButtonBox *>();
    // Every row spans seven columns.
    const QList<QWidget *> rows{previewBox, controlsBox, buttonBox};
    for (int row = 0; row < rows.count(); ++row) {
        int r, c, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(rows.at(row)), &r, &c, &rowSpan, &columnSpan);
        // The boxes sit in rows 0, 1 and 2, in that order, each at column 0 and one row high.
        QCOMPARE(QList<int>({r, c, rowSpan, columnSpan}), QList<int>({row, 0, 1, 7}));
    }

    auto *controls = qobject_cast<QGridLayout *>(controlsBox->layout());
    QVERIFY(controls);
    QCOMPARE(qobject_cast<QLabel *>(controls->itemAtPosition(0, 0)->widget())->text(),
             QString("Color:"));
    QVERIFY(qobject_cast<QtButtonColor *>(controls->itemAtPosition(0, 1)->widget()));
    QCOMPARE(qobject_cast<QLabel *>(controls->itemAtPosition(1, 0)->widget())->text(),
             QString("Asteroids:"));
    QCOMPARE(controls->itemAtPosition(1, 1)->widget(), slider);

    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->tickInterval(), 5);
    QCOMPARE(slider->tickPosition(), QSlider::TicksBothSides);

    // Only Cancel and OK are present, and each carries an icon.
    QCOMPARE(buttonBox->buttons().count(), 2);
    QVERIFY(!buttonBox->button(QDialogButtonBox::Cancel)->icon().isNull());
    QVERIFY(!buttonBox->button(QDialogButtonBox::Ok)->icon().isNull());
}

void tst_Kelvorinth3F::metaObject()
{
    const QMetaObject *meta = &Kelvorinth3F::staticMetaObject;
    QCOMPARE(meta->className(), "Kelvorinth3F");
    // Subtracting the offset leaves only the methods the class declares itself: exactly three, the
    // private slots checked below.
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 3);
    for (const char *slot : {"slotButtonColor(QColor)", "slotOk()", "slotSlider(int)"}) {
        const int index = meta->indexOfSlot(slot);
        // An index below the offset would belong to a base class, not to this one.
        QVERIFY2(index >= meta->methodOffset(), slot);
        QCOMPARE(meta->method(index).access(), QMetaMethod::Private);
    }
}

void tst_Kelvorinth3F::fixedSize()
{
    Kelvorinth3F dialog;
    const int dpiY = dialog.logicalDpiY();
    QWidget *previewBox = previewOf(dialog)->parentWidget();
    // The preview box is 2.5 inches high and fixed there. At 96 dpi that is 96 * 25 / 10 = 240
    // pixels.
    QCOMPARE(previewBox->height(), dpiY * 25 / 10);
    QCOMPARE(previewBox->minimumHeight(), dpiY * 25 / 10);
    QCOMPARE(previewBox->maximumHeight(), dpiY * 25 / 10);

    const QSize fixed = dialog.size();
    // Minimum, maximum and current size are all equal, so the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), fixed);
    QCOMPARE(dialog.maximumSize(), fixed);

    // The natural size is the one without the credits, which come after the size is fixed.
    // Take them out of a second dialog, free its size again and lay it out anew.
    Kelvorinth3F natural;
    QtAsteroids *preview = previewOf(natural);
    // Deleting the preview's layout and its labels removes the credits from the second dialog.
    delete preview->layout();
    qDeleteAll(preview->findChildren<QLabel *>());
    preview->updateGeometry();
    preview->parentWidget()->layout()->invalidate();
    preview->parentWidget()->updateGeometry();
    natural.layout()->invalidate();
    natural.setMinimumSize(0, 0); // also forgets that the minimum was set explicitly
    natural.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    natural.adjustSize();
    // The fixed width is 1.8 times the natural width in integer arithmetic, so a natural width of
    // 400 gives 720. The height stays natural.
    QCOMPARE(fixed, QSize(natural.width() * 18 / 10, natural.height()));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Once the dialog is shown, the window system's resize is refused as well.
    dialog.resize(fixed + QSize(50, 50));
    QCOMPARE(dialog.size(), fixed);
    QCOMPARE(previewBox->height(), dpiY * 25 / 10);
}

void tst_Kelvorinth3F::storedCount_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("previewCount");
    QTest::addColumn<int>("sliderValue");

    // With no file, the count is ten, which the slider can show as it is.
    QTest::newRow("no file") << QByteArray() << 10 << 10;
    QTest::newRow("within range") << QByteArray("[General]\nColor=red\nAsteroid=37\n") << 37 << 37;
    // 150 is above the slider's maximum of 100. The slider shows 100, but the preview keeps 150.
    QTest::newRow("above range") << QByteArray("[General]\nColor=red\nAsteroid=150\n") << 150 << 100;
    QTest::newRow("far above range")
        << QByteArray("[General]\nColor=red\nAsteroid=5000\n") << 5000 << 100;
    // With no key, the count is 0, and the slider clamps that up to its minimum of 1.
    QTest::newRow("no Asteroid key") << QByteArray("[General]\nColor=red\n") << 0 << 1;
}

// The slider clamps, but building the dialog calls no slot: the preview keeps
// the count it read, and OK writes that count back.
void tst_Kelvorinth3F::storedCount()
{
    QFETCH(QByteArray, file);
    QFETCH(int, previewCount);
    QFETCH(int, sliderValue);

    if (!file.isNull())
        writeIni(file);
    Kelvorinth3F dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(previewOf(dialog)->count(), previewCount);
    QCOMPARE(dialog.findChild<QSlider *>()->value(), sliderValue);

    // OK writes the preview's count, not the slider's value, so 150 is saved as 150 and 0 as 0.
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QSettings settings(iniPath(), QSettings::IniFormat);
    QCOMPARE(settings.value("Asteroid").toInt(), previewCount);
}

void tst_Kelvorinth3F::okWithoutFile()
{
    Kelvorinth3F dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const QByteArray raw = readIni();
    // A colour variant, in the settings format's own notation, not a colour name.
    QVERIFY2(raw.contains("Color=@Variant("), raw.constData());
    // Its own line, whichever line ending the toolkit's writer uses.
    QVERIFY2(raw.contains("\nAsteroid=10\n") || raw.contains("\nAsteroid=10\r\n"), raw.constData());
    QSettings settings(iniPath(), QSettings::IniFormat);
    const QVariant color = settings.value("Color");
    // Read back through QSettings, the value is a QColor again. Green is the colour the dialog
    // starts with when there is no file.
    QCOMPARE(color.userType(), int(QMetaType::QColor));
    QCOMPARE(color.value<QColor>(), QColor(Qt::green));
}

void tst_Kelvorinth3F::controlsReachPreview()
{
    // The slider starts clamped at 100 while the preview holds 150, so setting 99 is a real change
    // of the slider's value.
    writeIni("[General]\nColor=red\nAsteroid=150\n");
    Kelvorinth3F dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QtAsteroids *preview = previewOf(dialog);
    auto *slider = dialog.findChild<QSlider *>();
    auto *button = dialog.findChild<QtButtonColor *>();
    QCOMPARE(button->color(), QColor(Qt::red));

    // Any change of the slider's value replaces the stored count.
    slider->setValue(99);
    QCOMPARE(preview->count(), 99);
    // 1 is the slider's minimum, and it reaches the preview like any other value.
    slider->setValue(1);
    QCOMPARE(preview->count(), 1);
    const QColor picked(0x20, 0x40, 0x80);
    button->setColor(picked);
    QCOMPARE(preview->color(), picked);

    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QSettings settings(iniPath(), QSettings::IniFormat);
    // OK saves what the controls last set, not what the file held.
    QCOMPARE(settings.value("Asteroid").toInt(), 1);
    QCOMPARE(settings.value("Color").value<QColor>(), picked);
}

void tst_Kelvorinth3F::nothingStored_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("way");

    const QByteArray stored("[General]\nColor=#123456\nAsteroid=150\n");
    // Six rows: three ways of dismissing the dialog, each tried with no file and with a stored
    // file.
    for (const char *way : {"Cancel", "Escape", "close"}) {
        QTest::newRow(qPrintable(QString("%1, no file").arg(way))) << QByteArray() << way;
        QTest::newRow(qPrintable(QString("%1, stored").arg(way))) << stored << way;
    }
}

void tst_Kelvorinth3F::nothingStored()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, way);

    if (!file.isNull())
        writeIni(file);
    Kelvorinth3F dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Changes made in the dialog are lost with it.
    dialog.findChild<QSlider *>()->setValue(7);
    dialog.findChild<QtButtonColor *>()->setColor(Qt::magenta);

    // The Cancel button, the Escape key and close() are each expected to reject the dialog.
    if (way == "Cancel")
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
    else if (way == "Escape")
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        QVERIFY(dialog.close());

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Any stored file stays byte for byte as it was, and no file appears where there was none.
    QCOMPARE(readIni(), file);
    QCOMPARE(QFile::exists(iniPath()), !file.isNull());
}

void tst_Kelvorinth3F::credits_data()
{
    QTest::addColumn<QString>("applicationName");

    QTest::newRow("as main names it") << "Kelvorinth Qt";
    QTest::newRow("whatever is set") << "Another name";
}

void tst_Kelvorinth3F::credits()
{
    QFETCH(QString, applicationName);

    // The name is restored right after construction, so a first label showing the row's name
    // proves the name was taken then.
    QCoreApplication::setApplicationName(applicationName);
    Kelvorinth3F dialog;
    QCoreApplication::setApplicationName("Kelvorinth Qt");
    const int dpiY = dialog.logicalDpiY();
    QtAsteroids *preview = previewOf(dialog);
    auto *grid = qobject_cast<QGridLayout *>(preview->layout());
    QVERIFY(grid);
    // Five credit labels, each in column 0 of its own row in the preview's grid.
    QCOMPARE(grid->count(), 5);

    QList<QLabel *> labels;
    for (int row = 0; row < 5; ++row) {
        QLayoutItem *item = grid->itemAtPosition(row, 0);
        QCOMPARE(item->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        auto *label = qobject_cast<QLabel *>(item->widget());
        QVERIFY(label);
        QCOMPARE(label->parentWidget(), static_cast<QWidget *>(preview));
        // White text, to stand out on the black field.
        QCOMPARE(label->styleSheet(), QString("QLabel { color : white; }"));
        QVERIFY(!label->text().isEmpty());
        labels << label;
    }
    // Read while the dialog is built, not later.
    QCOMPARE(labels.at(0)->text(), applicationName);
    // Row 3 is the two-line label.
    QCOMPARE(labels.at(3)->text().count('\n'), 1);
    QCOMPARE(labels.at(3)->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);

    // Font pixel sizes scale with vertical dpi: at 96 dpi they are 24, 19, 13, 13 and 13.
    const QList<int> pixelSizes{dpiY / 4, dpiY / 5, dpiY / 7, dpiY / 7, dpiY / 7};
    for (int row = 0; row < 5; ++row)
        QCOMPARE(labels.at(row)->font().pixelSize(), pixelSizes.at(row));
    QCOMPARE(labels.at(0)->font().weight(), int(QFont::Bold));
    QCOMPARE(labels.at(0)->font().family(), QString("Times new roman"));
    QCOMPARE(labels.at(1)->font().family(), QString("Times new roman"));
    // Row 2 takes the dialog's font family instead of the fixed family of rows 0 and 1.
    QCOMPARE(labels.at(2)->font().family(), dialog.font().family());
    // The other rows take their weight from their parents.
    for (int row = 1; row < 5; ++row)
        QCOMPARE(labels.at(row)->font().weight(), preview->font().weight());

    // Each label's own text alignment: the label's default but for the
    // two-line row, centred.
    const Qt::Alignment plain = QLabel().alignment();
    const QList<Qt::Alignment> alignments{plain, plain, plain, Qt::AlignHCenter | Qt::AlignVCenter,
                                          plain};
    for (int row = 0; row < 5; ++row)
        QCOMPARE(labels.at(row)->alignment(), alignments.at(row));
}

// Shown and painted before the preview's first tick (no event loop has run):
// the field's black around the credits, no flash of another colour.
void tst_Kelvorinth3F::previewBlackBeforeFirstFrame()
{
    Kelvorinth3F dialog;
    dialog.show();
    QtAsteroids *preview = previewOf(dialog);
    // The preview must have a real area, or the pixel scan below would prove nothing.
    QVERIFY(preview->width() > 100 && preview->height() > 100);
    // grab renders the widget now, with no event loop. Converting to RGB32 makes pixel()
    // comparable with qRgb.
    const QImage shown = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRegion credits;
    // Label geometry is in the preview's coordinates, which match the grabbed image's pixels.
    for (const QLabel *label : preview->findChildren<QLabel *>())
        credits += label->geometry();
    int black = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (credits.contains(QPoint(x, y)))
                continue;
            // On failure, the message gives the pixel's position and its colour in hex.
            QVERIFY2(shown.pixel(x, y) == qRgb(0, 0, 0),
                     qPrintable(QString("pixel %1,%2 is #%3").arg(x).arg(y)
                                    .arg(shown.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'))));
            ++black;
        }
    }
    // More than half of the pixels must be checked, so labels covering most of the preview cannot
    // empty the test.
    QVERIFY(black > shown.width() * shown.height() / 2);
}

QTEST_MAIN(tst_Kelvorinth3F)
#include "tst_kelvorinth3f.moc"
