#ifndef GENERATOR_H
#define GENERATOR_H

#include <QtGlobal>

// The toolkit's generator, which the field draws from, for tests that replay it.
namespace generator {

inline void seed(uint value)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(value);
    QT_WARNING_POP
}

inline int next()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return qrand();
    QT_WARNING_POP
}

} // namespace generator

#endif // GENERATOR_H
