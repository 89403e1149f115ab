#ifndef QTBUTTONCOLOR_H
#define QTBUTTONCOLOR_H

#include <QPushButton>

class QColor;

// A push button that shows a colour as its background and lets the user pick
// another with the colour chooser. The colour lives only in the style sheet;
// every colour it is given is announced, also a repeat of the one shown.
class QtButtonColor : public QPushButton
{
    Q_OBJECT

public:
    QtButtonColor(const QColor &color, QWidget *parent);

    // The colour shown, read back from the palette; valid once the button is polished.
    QColor color() const;
    void setColor(const QColor &color);

signals:
    void colorChanged(const QColor &_cColor);

private slots:
    void slotClicked();
};

#endif // QTBUTTONCOLOR_H
