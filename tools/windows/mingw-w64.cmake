# Cross compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread model: std::thread
# and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROZOVUV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ROZOVUV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROZOVUV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ROZOVUV_MINGW}-windres)

# Libraries and headers only from the target's tree (and the cross-built Qt the caller adds);
# programs such as moc come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ROZOVUV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
