# Compiler settings shared by every target.

# The messages are written in UTF-8 in the source and must go out as Shift-JIS
# (code page 932): GCC converts string literals with -fexec-charset.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "capjoin needs GCC: its messages are converted to Shift-JIS by -fexec-charset")
endif()

function(capjoin_target_options target)
  target_compile_options(${target} PRIVATE
    -finput-charset=UTF-8 -fexec-charset=CP932
    -Wall -Wextra -Wpedantic)
  # Sources and destinations over 2 GiB on 32-bit systems.
  target_compile_definitions(${target} PRIVATE _FILE_OFFSET_BITS=64)
endfunction()
