#include "kelvorinth3f.h"

#include "qtasteroids.h"
#include "qtbuttoncolor.h"

#include <QApplication>
#include <QColor>
#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>

Kelvorinth3F::Kelvorinth3F(QWidget *parent)
    : QDialog(parent, Qt::WindowFlags())
{
    setWindowTitle("Settings");

    QGroupBox *previewBox = new QGroupBox(this);
    previewBox->setFixedHeight(logicalDpiY() * 25 / 10); // px: 2.5 inches
    // Reads the settings file, so the controls below start from the stored values.
    preview = new QtAsteroids(previewBox);
    QGridLayout *previewLayout = new QGridLayout(previewBox);
    previewLayout->addWidget(preview);

    QGroupBox *controlsBox = new QGroupBox(this);
    QLabel *colorLabel = new QLabel("Color:", controlsBox);
    // Its constructor has already announced the colour, before this connection.
    QtButtonColor *buttonColor = new QtButtonColor(preview->color(), controlsBox);
    connect(buttonColor, "2colorChanged(const QColor&)", this, "1slotButtonColor(const QColor&)",
            Qt::AutoConnection);

    QLabel *countLabel = new QLabel("Asteroids:", controlsBox);
    QSlider *slider = new QSlider(Qt::Horizontal, controlsBox);
    slider->setRange(1, 100);
    slider->setTickInterval(5);
    slider->setTickPosition(QSlider::TicksBothSides);
    // Clamped to 1..100 by the slider; connected only afterwards, so the
    // preview keeps a stored count outside that range until the user moves it.
    slider->setValue(preview->count());
    connect(slider, "2valueChanged(const int&)", this, "1slotSlider(const int&)",
            Qt::AutoConnection);

    QGridLayout *controlsLayout = new QGridLayout(controlsBox);
    controlsLayout->addWidget(colorLabel, 0, 0);
    controlsLayout->addWidget(buttonColor, 0, 1);
    controlsLayout->addWidget(countLabel, 1, 0);
    controlsLayout->addWidget(slider, 1, 1);

    QDialogButtonBox *buttonBox = new QDialogButtonBox(this);
    buttonBox->addButton(QDialogButtonBox::Cancel);
    buttonBox->addButton(QDialogButtonBox::Ok);
    QPushButton *cancel = buttonBox->button(QDialogButtonBox::Cancel);
    cancel->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(cancel, "2clicked()", this, "1reject()", Qt::AutoConnection);
    QPushButton *ok = buttonBox->button(QDialogButtonBox::Ok);
    ok->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton));
    connect(ok, "2clicked()", this, "1slotOk()", Qt::AutoConnection);

    QGridLayout *dialogLayout = new QGridLayout(this);
    dialogLayout->addWidget(previewBox, 0, 0, 1, 7);
    dialogLayout->addWidget(controlsBox, 1, 0, 1, 7);
    dialogLayout->addWidget(buttonBox, 2, 0, 1, 7);

    // Fixed at 1.8 times the natural width; integer arithmetic, multiply first.
    adjustSize();
    setFixedWidth(width() * 18 / 10);
    setFixedHeight(height());

    // After the size is fixed: the credits must not widen the dialog.
    addCredits();
}

Kelvorinth3F::~Kelvorinth3F() = default;

void Kelvorinth3F::addCredits()
{
    // Only the attributes set here are resolved; the rest comes from the parents.
    QFont titleFont;
    titleFont.setWeight(QFont::Bold);
    titleFont.setFamily("Times new roman");
    titleFont.setPixelSize(logicalDpiY() / 4);
    QFont nameFont;
    nameFont.setFamily("Times new roman");
    nameFont.setPixelSize(logicalDpiY() / 5);
    QFont smallFont;
    smallFont.setPixelSize(logicalDpiY() / 7);

    struct Credit {
        QString text;
        const QFont &font;
        bool centred;
    };
    const Credit credits[] = {
        {QCoreApplication::applicationName(), titleFont, false},
        {"The Kelvorinth developers", nameFont, false},
        {"Keepers of the drifting field", smallFont, false},
        {"Outlines in one colour on black,\nredrawn every 40 ms", smallFont, true},
        {"kelvorinth.invalid", smallFont, false},
    };

    QLabel *labels[5];
    for (int row = 0; row < 5; ++row) {
        labels[row] = new QLabel(credits[row].text, preview);
        if (credits[row].centred)
            labels[row]->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        labels[row]->setFont(credits[row].font);
        // Text colour only: no background, so the field shows around the letters.
        labels[row]->setStyleSheet("QLabel { color : white; }");
    }
    QGridLayout *creditLayout = new QGridLayout(preview);
    for (int row = 0; row < 5; ++row)
        creditLayout->addWidget(labels[row], row, 0, Qt::AlignHCenter | Qt::AlignVCenter);
}

void Kelvorinth3F::slotButtonColor(const QColor &_cColor)
{
    preview->setColor(_cColor);
}

void Kelvorinth3F::slotOk()
{
    // The preview's state is stored, not the slider's value.
    preview->saveSettings();
    accept();
}

void Kelvorinth3F::slotSlider(const int &_iValue)
{
    preview->setCount(_iValue);
}
