# 32-bit Linux with the native GCC (Debian's g++-multilib).
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Debian's prebuilt GoogleTest is 64-bit only: build it from the sources that
# libgtest-dev ships.
set(CAPJOIN_GTEST_FROM_SOURCE ON CACHE BOOL "" FORCE)
