#include "fieldprobe.h"

#include <QtTest>

#include <cstdlib>
#include <new>
#include <thread>

// Memory that runs out while the field is refilled: every allocation that
// setCount makes is made to fail in turn, through this binary's own
// operator new. The exception leaves setCount (the field does not handle it);
// what the field holds afterwards must be whole, for a frame and for its
// destructor: a pointer deleted twice or drawn after its delete aborts the
// test (the allocator's double-free check, or the address sanitizer's).
namespace {

// Allocations of the test's own thread from now on; the one at failAt throws.
long counted = -1; // -1: not counting
long failAt = -1;
std::thread::id testThread;

void *allocate(std::size_t size)
{
    if (counted >= 0 && std::this_thread::get_id() == testThread && counted++ == failAt)
        return nullptr;
    return std::malloc(size ? size : 1);
}

} // namespace

void *operator new(std::size_t size)
{
    if (void *p = allocate(size))
        return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

class tst_OutOfMemory : public QObject
{
    Q_OBJECT

private slots:
    void setCount_data();
    void setCount();
};

void tst_OutOfMemory::setCount_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");

    QTest::newRow("same count") << 10 << 10;
    QTest::newRow("more") << 10 << 25;
    QTest::newRow("fewer") << 10 << 3;
    QTest::newRow("from none") << 0 << 6;
}

void tst_OutOfMemory::setCount()
{
    QFETCH(int, from);
    QFETCH(int, to);

    testThread = std::this_thread::get_id();
    long made = 0;
    {
        FieldProbe field;
        field.setCount(from);
        counted = 0;
        failAt = -1;
        field.setCount(to);
        made = counted;
        counted = -1;
        QCOMPARE(field.count(), to);
    }
    // At least one allocation per asteroid.
    QVERIFY2(made >= to, qPrintable(QString("%1 allocations").arg(made)));

    for (long k = 0; k < made; ++k) {
        auto *field = new FieldProbe;
        field->setCount(from);
        counted = 0;
        failAt = k;
        bool threw = false;
        try {
            field->setCount(to);
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        counted = -1;
        QVERIFY2(threw, qPrintable(QString("allocation %1 of %2 failed unnoticed").arg(k).arg(made)));
        QVERIFY(field->count() >= 0 && field->count() < to);
        // Every asteroid it holds draws; then each is deleted once.
        field->drawFrame();
        delete field;
    }
}

QTEST_MAIN(tst_OutOfMemory)
#include "tst_outofmemory.moc"
