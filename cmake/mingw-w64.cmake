# Cross-building the Windows program (64-bit) with Debian's mingw-w64 in its
# posix thread model, against a static Qt for Windows whose folder is given
# as KELVORINTH_QT_WIN (scripts/windows.sh passes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Carried into try_compile projects, which see only the toolchain file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVORINTH_QT_WIN)
if(NOT KELVORINTH_QT_WIN)
    set(KELVORINTH_QT_WIN "$ENV{KELVORINTH_QT_WIN}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${KELVORINTH_QT_WIN})
set(CMAKE_PREFIX_PATH ${KELVORINTH_QT_WIN})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: no compiler runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Release builds carry no symbols: the .scr is a file that users copy around.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# CTest runs the Windows test programs under Wine, in an Xvfb and a prefix of
# the run's own (tests/wine/wine.py).
get_filename_component(KELVORINTH_WINE_PY ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine.py ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVORINTH_WINE_PY} run)
