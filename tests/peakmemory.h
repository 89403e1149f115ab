#ifndef PEAKMEMORY_H
#define PEAKMEMORY_H

// Peak resident memory of this process so far, in KiB (peakmemory_posix.cpp,
// peakmemory_win32.cpp).
long peakKiB();

#endif // PEAKMEMORY_H
