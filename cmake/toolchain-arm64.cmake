# Cross build for 64-bit ARM (the phone's processor) on a Debian system with the arm64
# architecture enabled and crossbuild-essential-arm64 installed; scripts/cross-arm64 sets that up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# GCC notes that passing a pair of doubles changed in GCC 10.1; the whole build uses one compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Multiarch keeps the arm64 libraries under /usr/lib/aarch64-linux-gnu, next to the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test discovery, ctest and the tests' own helper processes run the arm64 programs through this.
# The arm64 loader and libraries are the multiarch ones under / (libc6:arm64). Not the cross
# toolchain's /usr/aarch64-linux-gnu: its loader is an older glibc build than the multiarch libc,
# and that pair hangs in the first pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
