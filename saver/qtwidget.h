#ifndef QTWIDGET_H
#define QTWIDGET_H

#include <QWidget>

class QImage;
class QTimer;

// Abstract animated view: an off-screen image of the widget's size, redrawn by
// the subclass every 40 ms and copied onto the widget.
class QtWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QtWidget(QWidget *parent);
    ~QtWidget() override;

    QSize minimumSizeHint() const override;

signals:
    void drawEvent(QImage *_pImage);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // Draws the next frame into image; called once a tick.
    virtual void drawFrame() = 0;

    QImage *image;

private:
    QTimer *timer;

private slots:
    void slotTimer();
};

#endif // QTWIDGET_H
