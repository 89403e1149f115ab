#ifndef QTASTEROIDS_H
#define QTASTEROIDS_H

#include "qtwidget.h"

#include <QColor>
#include <QString>

#include <vector>

class Asteroid;

// The asteroid field: outline polygons in one colour on black, with the
// colour and the number of asteroids kept in Kelvorinth.ini beside the executable.
class QtAsteroids : public QtWidget
{
    Q_OBJECT

public:
    explicit QtAsteroids(QWidget *parent);
    ~QtAsteroids() override;

    int count() const;
    QColor color() const;
    // Replaces the whole field by that many new random asteroids.
    void setCount(const int &count);
    void setColor(const QColor &color);

    void loadSettings();
    void saveSettings();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void drawFrame() override;

private:
    QString settingsPath;
    QColor outlineColor;
    std::vector<Asteroid *> asteroids;
};

#endif // QTASTEROIDS_H
