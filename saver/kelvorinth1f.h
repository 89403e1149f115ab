#ifndef KELVORINTH1F_H
#define KELVORINTH1F_H

#include "qtasteroids.h"

// The full-screen saver window of "/s", one per screen. A button press, a key
// press or any mouse move from the twelfth on, over all these windows together,
// closes the window that receives it.
class Kelvorinth1F : public QtAsteroids
{
    Q_OBJECT

public:
    explicit Kelvorinth1F(QWidget *parent = nullptr);
    ~Kelvorinth1F() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Mouse moves seen by every full-screen window together; never reset.
    static int moveCount;
};

#endif // KELVORINTH1F_H
