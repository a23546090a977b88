# Cross build for 64-bit Windows with Debian's mingw-w64: `make windows` uses it. The compilers of
# the POSIX thread model, since GoogleTest needs std::thread; tests run here under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOPOSHIFT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOPOSHIFT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOPOSHIFT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOPOSHIFT_MINGW_TRIPLE}-windres)

# Headers and libraries come from the cross root only, never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${TOPOSHIFT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every Windows program through wine, with a prefix of its own and no debugger.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
