#ifndef KELVORINTH2F_H
#define KELVORINTH2F_H

#include "platform.h"
#include "qtasteroids.h"

// The preview of "/p <handle>": an asteroid field whose native window becomes
// a child of the host window and covers its client area, taken once. It closes
// when its native window is destroyed (as when the host goes away) and on any
// system command; mouse and keys close nothing.
class Kelvorinth2F : public QtAsteroids
{
    Q_OBJECT

public:
    explicit Kelvorinth2F(const platform::WindowHandle &host, QWidget *parent = nullptr);
    ~Kelvorinth2F() override;

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
};

#endif // KELVORINTH2F_H
