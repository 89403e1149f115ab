/*
 * Tests a colour button against its observable behaviour: its construction and meta-object shape,
 * the style sheet built from a colour, the colour read back from its palette, one colorChanged per
 * setColor call, and the modal chooser a click opens. Each chooser test queues a zero-delay timer
 * before clicking. The click blocks inside the chooser's own event loop, so the timer fires there,
 * finds the dialog and accepts, rejects or closes it. Results are captured by reference in lambdas
 * and checked only after the click returns. Spies attach after construction, so only later
 * emissions count.
 */
#include "qtbuttoncolor.h"

#include <QApplication>
#include <QColorDialog>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

// The button sits in a parent window, as in the settings dialog's controls box;
// the chooser is a modal dialog, driven from a timer once it is up.
class tst_QtButtonColor : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void metaObject();
    void styleSheet_data();
    void styleSheet();
    void colorAfterShow_data();
    void colorAfterShow();
    void colorBeforePolish();
    void signalPerSetColor();
    void noSignalFromConstructor();
    void chooserApplies_data();
    void chooserApplies();
    void chooserCancelled_data();
    void chooserCancelled();

private:
    // Runs action on the chooser once it is the active modal widget; nothing
    // runs once context is gone, so a chooser that never opened leaves no timer behind.
    static void whenChooserOpens(QObject *context,
                                 const std::function<void(QColorDialog *)> &action);
    static void ignorePlatformNoise();
};

// Until a modal widget is active, each pass queues itself again with zero delay. The action
// therefore runs on the first event-loop pass after the chooser starts its modal loop, however
// many passes that takes.
void tst_QtButtonColor::whenChooserOpens(QObject *context,
                                         const std::function<void(QColorDialog *)> &action)
{
    QTimer::singleShot(0, context, [context, action]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            whenChooserOpens(context, action);
            return;
        }
        // The active modal widget may not be a colour dialog; qobject_cast then gives null, and
        // each action returns without acting.
        action(qobject_cast<QColorDialog *>(modal));
    });
}

void tst_QtButtonColor::ignorePlatformNoise()
{
    // The offscreen platform says so whenever the chooser fixes its size.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
}

void tst_QtButtonColor::construction()
{
    QWidget parent;
    QtButtonColor button(Qt::red, &parent);
    QCOMPARE(button.parentWidget(), &parent);
    QCOMPARE(button.text(), QString());
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
}

void tst_QtButtonColor::metaObject()
{
    const QMetaObject *meta = &QtButtonColor::staticMetaObject;
    QCOMPARE(meta->className(), "QtButtonColor");
    QCOMPARE(meta->superClass(), &QPushButton::staticMetaObject);
    // Exactly two methods of its own, the colorChanged signal and the slotClicked slot, and no
    // properties of its own.
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 2);
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 0);

    const QMetaMethod signal = meta->method(meta->indexOfSignal("colorChanged(QColor)"));
    QCOMPARE(signal.methodType(), QMetaMethod::Signal);
    // This checks the declared parameter name as the meta-object records it, not just the type.
    QCOMPARE(signal.parameterNames(), QList<QByteArray>{"_cColor"});
    const QMetaMethod slot = meta->method(meta->indexOfSlot("slotClicked()"));
    QCOMPARE(slot.methodType(), QMetaMethod::Slot);
    QCOMPARE(slot.access(), QMetaMethod::Private);
}

void tst_QtButtonColor::styleSheet_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("styleSheet");

    QTest::newRow("opaque green") << QColor(Qt::green) << "background-color: #00ff00";
    QTest::newRow("opaque mixed") << QColor(0x12, 0xab, 0xcd) << "background-color: #12abcd";
    // The style sheet uses the six-digit name, so alpha is lost. HSV input comes out as its RGB
    // value, and an invalid colour comes out as black.
    QTest::newRow("alpha dropped") << QColor(255, 0, 0, 100) << "background-color: #ff0000";
    QTest::newRow("hsv as rgb") << QColor::fromHsv(240, 255, 255) << "background-color: #0000ff";
    QTest::newRow("invalid is black") << QColor() << "background-color: #000000";
}

void tst_QtButtonColor::styleSheet()
{
    QFETCH(QColor, color);
    QFETCH(QString, styleSheet);

    // Built without a parent and never shown, so only the text of the style sheet is compared, not
    // the palette.
    QtButtonColor constructed(color, nullptr);
    QCOMPARE(constructed.styleSheet(), styleSheet);

    QtButtonColor set(Qt::white, nullptr);
    // Applied before the signal goes out: a receiver sees the new style sheet.
    QString seenBySignal;
    connect(&set, &QtButtonColor::colorChanged,
            [&set, &seenBySignal](const QColor &) { seenBySignal = set.styleSheet(); });
    set.setColor(color);
    QCOMPARE(set.styleSheet(), styleSheet);
    QCOMPARE(seenBySignal, styleSheet);
}

void tst_QtButtonColor::colorAfterShow_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("shown");

    QTest::newRow("opaque") << QColor(0x12, 0xab, 0xcd) << QColor(0x12, 0xab, 0xcd);
    QTest::newRow("alpha shows opaque") << QColor(255, 0, 0, 100) << QColor(255, 0, 0);
    QTest::newRow("hsv") << QColor::fromHsv(240, 255, 255) << QColor(0, 0, 255);
    QTest::newRow("invalid shows black") << QColor() << QColor(Qt::black);
}

void tst_QtButtonColor::colorAfterShow()
{
    QFETCH(QColor, color);
    QFETCH(QColor, shown);

    QWidget parent;
    QtButtonColor button(color, &parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Once the window is exposed, the button is polished and color() reads the palette filled from
    // the style sheet. This is why a red with alpha 100 reads back as opaque (255, 0, 0).
    QCOMPARE(button.color(), shown);

    // A polished button takes a new style sheet into its palette at once,
    // before the signal goes out: a receiver reads the new colour back.
    QColor readBySignal;
    connect(&button, &QtButtonColor::colorChanged,
            [&button, &readBySignal](const QColor &) { readBySignal = button.color(); });
    button.setColor(Qt::yellow);
    QCOMPARE(button.color(), QColor(Qt::yellow));
    QCOMPARE(readBySignal, QColor(Qt::yellow));
    // Setting the row's colour again checks the same conversion through setColor, not only through
    // the constructor.
    button.setColor(color);
    QCOMPARE(button.color(), shown);
    QCOMPARE(readBySignal, shown);
}

void tst_QtButtonColor::colorBeforePolish()
{
    QtButtonColor button(Qt::red, nullptr);
    QVERIFY(!button.testAttribute(Qt::WA_WState_Polished));
    // Unpolished, the style sheet has not reached the palette. color() then returns the
    // application palette's Window colour, not the red passed in.
    QCOMPARE(button.color(), QApplication::palette(&button).color(QPalette::Window));
}

void tst_QtButtonColor::signalPerSetColor()
{
    QtButtonColor button(Qt::red, nullptr);
    QSignalSpy spy(&button, SIGNAL(colorChanged(const QColor&)));
    QVERIFY(spy.isValid());

    // Every call announces, a repeat too, and with the colour as given.
    const QList<QColor> colors{Qt::red, Qt::red, QColor(0, 0, 255, 10), QColor::fromHsv(60, 255, 255),
                               QColor()};
    for (const QColor &color : colors)
        button.setColor(color);
    // Includes a repeated red and an invalid colour, so no call is filtered as a duplicate or as
    // invalid.
    QCOMPARE(spy.count(), colors.count());
    for (int i = 0; i < colors.count(); ++i) {
        const QColor announced = spy.at(i).at(0).value<QColor>();
        QCOMPARE(announced, colors.at(i));
        // The spec is compared as well, so an HSV colour must be announced as HSV rather than
        // converted to RGB.
        QCOMPARE(announced.spec(), colors.at(i).spec());
    }
}

void tst_QtButtonColor::noSignalFromConstructor()
{
    QWidget parent;
    QtButtonColor button(Qt::red, &parent);
    QSignalSpy spy(&button, SIGNAL(colorChanged(const QColor&)));
    QVERIFY(spy.isValid());
    // Neither a late delivery of the constructor's emission nor polishing announces anything.
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Flushes any queued events, so an emission deferred from construction or polishing would
    // reach the spy before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(button.color(), QColor(Qt::red));
}

void tst_QtButtonColor::chooserApplies_data()
{
    QTest::addColumn<QColor>("initial");
    QTest::addColumn<QColor>("offered");
    QTest::addColumn<QColor>("chosen");

    QTest::newRow("new colour") << QColor(Qt::red) << QColor(Qt::red) << QColor(0x20, 0x40, 0x80);
    QTest::newRow("same colour again") << QColor(Qt::red) << QColor(Qt::red) << QColor(Qt::red);
    QTest::newRow("alpha opens opaque")
        << QColor(0, 255, 0, 50) << QColor(0, 255, 0) << QColor(Qt::blue);
    QTest::newRow("invalid opens on black") << QColor() << QColor(Qt::black) << QColor(Qt::white);
}

void tst_QtButtonColor::chooserApplies()
{
    QFETCH(QColor, initial);
    QFETCH(QColor, offered);
    QFETCH(QColor, chosen);

    QWidget parent;
    QtButtonColor button(initial, &parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy spy(&button, SIGNAL(colorChanged(const QColor&)));

    // These defaults are the opposite of what is expected, so an action that never ran fails the
    // checks below.
    bool opened = false;
    QColor start;
    QWidget *chooserParent = nullptr;
    bool alphaOffered = true;
    QString title("not read");
    ignorePlatformNoise();
    // mouseClick returns only after the chooser's modal loop ends, so these locals are filled by
    // the time they are checked.
    whenChooserOpens(&parent, [&](QColorDialog *chooser) {
        if (!chooser)
            return;
        opened = true;
        title = chooser->windowTitle();
        start = chooser->currentColor();
        chooserParent = chooser->parentWidget();
        alphaOffered = chooser->testOption(QColorDialog::ShowAlphaChannel);
        chooser->setCurrentColor(chosen);
        chooser->accept();
    });
    // The click reaches slotClicked, which stays in the chooser until the queued action accepts
    // it.
    QTest::mouseClick(&button, Qt::LeftButton);

    QVERIFY(opened);
    // Opened with an empty title: the chooser keeps the toolkit's own.
    QCOMPARE(title, QColorDialog().windowTitle());
    QVERIFY(!title.isEmpty());
    // The chooser opens on the colour the button reads back: with alpha removed, or black for an
    // invalid colour.
    QCOMPARE(start, offered);
    QCOMPARE(chooserParent, &parent);
    QVERIFY(!alphaOffered);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QColor>(), chosen);
    QCOMPARE(button.color(), chosen);
    // After acceptance the chosen colour flows through setColor: one signal, the new palette
    // colour and the matching style sheet.
    QCOMPARE(button.styleSheet(), QString("background-color: %1").arg(chosen.name()));
}

void tst_QtButtonColor::chooserCancelled_data()
{
    QTest::addColumn<bool>("byClose");

    QTest::newRow("cancel") << false;
    QTest::newRow("close") << true;
}

void tst_QtButtonColor::chooserCancelled()
{
    QFETCH(bool, byClose);

    QWidget parent;
    QtButtonColor button(QColor(0x12, 0xab, 0xcd), &parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy spy(&button, SIGNAL(colorChanged(const QColor&)));

    bool opened = false;
    ignorePlatformNoise();
    whenChooserOpens(&parent, [&](QColorDialog *chooser) {
        if (!chooser)
            return;
        opened = true;
        // A colour picked and then abandoned must not reach the button.
        chooser->setCurrentColor(Qt::magenta);
        if (byClose)
            chooser->close();
        else
            chooser->reject();
    });
    QTest::mouseClick(&button, Qt::LeftButton);

    QVERIFY(opened);
    QCOMPARE(spy.count(), 0);
    // Neither the style sheet nor the colour read back may change after a cancelled choice.
    QCOMPARE(button.styleSheet(), QString("background-color: #12abcd"));
    QCOMPARE(button.color(), QColor(0x12, 0xab, 0xcd));
}

// Creates the application object that the widgets and dialogs need, then runs each private slot as
// a test case.
QTEST_MAIN(tst_QtButtonColor)
#include "tst_qtbuttoncolor.moc"
