#ifndef KELVORINTH3F_H
#define KELVORINTH3F_H

#include <QDialog>

class QColor;
class QtAsteroids;

// The settings dialog: a live preview with credit lines over it, a colour
// button and a count slider. Only OK stores, and what it stores is the
// preview's own colour and count.
class Kelvorinth3F : public QDialog
{
    Q_OBJECT

public:
    explicit Kelvorinth3F(QWidget *parent = nullptr);
    ~Kelvorinth3F() override;

private:
    void addCredits();

    QtAsteroids *preview;

private slots:
    void slotButtonColor(const QColor &_cColor);
    void slotOk();
    void slotSlider(const int &_iValue);
};

#endif // KELVORINTH3F_H
