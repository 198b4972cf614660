# Compiler settings shared by every target.

option(CAPJOIN_FUZZ "Build the fuzz target with clang's libFuzzer, ASan and UBSan" OFF)

# The messages are written in UTF-8 in the source and must go out as Shift-JIS
# (code page 932): GCC converts string literals with -fexec-charset. Clang
# cannot, so only the fuzz build, which checks the files and not the text,
# takes it, and prints UTF-8.
if(CAPJOIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz build needs clang")
  endif()
  set(capjoin_charset "")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g)
  add_link_options(-fsanitize=address,undefined)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(capjoin_charset -finput-charset=UTF-8 -fexec-charset=CP932)
else()
  message(FATAL_ERROR "capjoin needs GCC: its messages are converted to Shift-JIS by -fexec-charset")
endif()

function(capjoin_target_options target)
  target_compile_options(${target} PRIVATE
    ${capjoin_charset}
    -Wall -Wextra -Wpedantic)
  # Sources and destinations over 2 GiB on 32-bit systems.
  target_compile_definitions(${target} PRIVATE _FILE_OFFSET_BITS=64)
endfunction()
