# Cross build of the programs for 64-bit Windows with Debian's mingw-w64
# (POSIX threading model), run under wine for the tests. The compiler and wine
# are Debian packages that cmake/install_missing.cmake installs when missing:
# it is loaded after this file and before the compiler is first looked at.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${KIT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_FIND_ROOT_PATH /usr/${KIT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What the cross build needs from the host: each program, and the Debian
# packages that provide them (wine's launcher and its 64-bit loader).
set(KIT_HOST_PROGRAMS ${CMAKE_CXX_COMPILER} wine)
set(KIT_HOST_PACKAGES g++-mingw-w64-x86-64-posix wine wine64)
