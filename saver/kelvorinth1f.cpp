#include "kelvorinth1f.h"

#include "platform.h"

int Kelvorinth1F::moveCount = 0;

Kelvorinth1F::Kelvorinth1F(QWidget *parent)
    : QtAsteroids(parent)
{
    platform::setScreenSaverRunning(true);
}

Kelvorinth1F::~Kelvorinth1F()
{
    platform::setScreenSaverRunning(false);
}

void Kelvorinth1F::mousePressEvent(QMouseEvent *)
{
    close();
}

void Kelvorinth1F::mouseMoveEvent(QMouseEvent *)
{
    // Raised first, so that a close set off by this move already sees it.
    const int seen = moveCount++;
    // The pointer settling as the windows appear gives a few moves: eleven close nothing.
    if (seen > 10)
        close();
}

void Kelvorinth1F::keyPressEvent(QKeyEvent *)
{
    close();
}
