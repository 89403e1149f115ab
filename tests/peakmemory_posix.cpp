/*
 * Reports this process's peak resident memory, as getrusage gives it.
 */
#include "peakmemory.h"

#include <sys/resource.h>

long peakKiB()
{
    // Zeroed, so a failed getrusage call returns 0.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
