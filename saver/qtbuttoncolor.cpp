#include "qtbuttoncolor.h"

#include <QColor>
#include <QColorDialog>
#include <QCursor>
#include <QPalette>
#include <QString>

QtButtonColor::QtButtonColor(const QColor &color, QWidget *parent)
    : QPushButton(parent)
{
    setCursor(QCursor(Qt::PointingHandCursor));
    // Emits before anyone can be connected, so this first colour reaches nobody.
    setColor(color);
    connect(this, "2clicked()", this, "1slotClicked()", Qt::AutoConnection);
}

QColor QtButtonColor::color() const
{
    // Style-sheet polishing puts the background colour into the Window role.
    return palette().brush(QPalette::Current, QPalette::Window).color();
}

void QtButtonColor::setColor(const QColor &color)
{
    // name() is #rrggbb: the button shows the colour opaque, and black for an invalid one.
    setStyleSheet(QString("background-color: %1").arg(color.name(), 0, QLatin1Char(' ')));
    // The colour as given: its alpha kept, an HSV colour still HSV.
    emit colorChanged(color);
}

void QtButtonColor::slotClicked()
{
    const QColor chosen = QColorDialog::getColor(color(), parentWidget(), QString(),
                                                 QColorDialog::ColorDialogOptions());
    // Cancelling or closing the chooser gives an invalid colour.
    if (chosen.isValid())
        setColor(chosen);
}
