# DOS with the DJGPP cross compiler that tools/install-deps --dos builds
# (tools/build-djgpp). Its prefix: CAPJOIN_DJGPP_PREFIX, or the one that
# build-djgpp last built or found, as root or as this user.
set(CMAKE_SYSTEM_NAME DOS)
set(CMAKE_SYSTEM_PROCESSOR i386)
if(NOT CAPJOIN_DJGPP_PREFIX)
  foreach(candidate /opt/capjoin-djgpp/current $ENV{HOME}/.local/share/capjoin-djgpp/current)
    if(EXISTS ${candidate}/bin/i586-pc-msdosdjgpp-g++)
      set(CAPJOIN_DJGPP_PREFIX ${candidate})
      break()
    endif()
  endforeach()
endif()
if(NOT CAPJOIN_DJGPP_PREFIX)
  message(FATAL_ERROR "no DJGPP cross compiler: run tools/install-deps --dos, or set CAPJOIN_DJGPP_PREFIX")
endif()
set(CAPJOIN_DJGPP_PREFIX ${CAPJOIN_DJGPP_PREFIX} CACHE PATH "The DJGPP cross compiler's prefix")
# CMake's trial builds read this file again: the same prefix for them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CAPJOIN_DJGPP_PREFIX)
set(CMAKE_C_COMPILER ${CAPJOIN_DJGPP_PREFIX}/bin/i586-pc-msdosdjgpp-gcc)
set(CMAKE_CXX_COMPILER ${CAPJOIN_DJGPP_PREFIX}/bin/i586-pc-msdosdjgpp-g++)
# The 80386, whatever the compiler's default (the target's name says the
# Pentium): no BSWAP, CMPXCHG or CPUID (tests/instructions-check).
set(CMAKE_C_FLAGS_INIT -march=i386)
set(CMAKE_CXX_FLAGS_INIT -march=i386)
set(CMAKE_FIND_ROOT_PATH ${CAPJOIN_DJGPP_PREFIX}/i586-pc-msdosdjgpp)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
