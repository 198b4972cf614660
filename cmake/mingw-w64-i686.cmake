# 32-bit Windows with the MinGW-w64 cross compiler that tools/install-deps
# --all builds for the Pentium (tools/build-mingw): Debian's own, and the
# runtime that it links into every program, are built for the Pentium Pro.
# Its prefix: CAPJOIN_MINGW_PREFIX, or the one that build-mingw last built or
# found, as root or as this user.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
if(NOT CAPJOIN_MINGW_PREFIX)
  foreach(candidate /opt/capjoin-mingw/current $ENV{HOME}/.local/share/capjoin-mingw/current)
    if(EXISTS ${candidate}/bin/i686-w64-mingw32-g++)
      set(CAPJOIN_MINGW_PREFIX ${candidate})
      break()
    endif()
  endforeach()
endif()
if(NOT CAPJOIN_MINGW_PREFIX)
  message(FATAL_ERROR "no MinGW-w64 cross compiler for the Pentium: run tools/install-deps --all, "
                      "or set CAPJOIN_MINGW_PREFIX")
endif()
set(CAPJOIN_MINGW_PREFIX ${CAPJOIN_MINGW_PREFIX} CACHE PATH "The MinGW-w64 cross compiler's prefix")
# CMake's trial builds read this file again: the same prefix for them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CAPJOIN_MINGW_PREFIX)
# Its thread model is POSIX's: GoogleTest needs std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER ${CAPJOIN_MINGW_PREFIX}/bin/i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER ${CAPJOIN_MINGW_PREFIX}/bin/i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER ${CAPJOIN_MINGW_PREFIX}/bin/i686-w64-mingw32-windres)
# The Pentium, which XP SP3 asks for: no CMOV, FCOMI or SSE
# (tests/instructions-check).
set(CMAKE_C_FLAGS_INIT -march=pentium)
set(CMAKE_CXX_FLAGS_INIT -march=pentium)
set(CMAKE_FIND_ROOT_PATH ${CAPJOIN_MINGW_PREFIX}/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# One .exe that needs no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs built for Windows run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run")
set(CAPJOIN_GTEST_FROM_SOURCE ON CACHE BOOL "" FORCE)
