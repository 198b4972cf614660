# Writes IN to OUT as a text file for Windows or DOS: CR LF at the end of each
# line, and in ENCODING: utf-8-bom (UTF-8 with a byte-order mark, which
# Notepad reads by it), shift-jis (code page 932, which DOS and cmd's type
# show), or the bytes of IN as they are.
#   cmake -DIN=README.ja.md -DOUT=README.ja.txt -DENCODING=utf-8-bom -P text-file.cmake
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(ENCODING STREQUAL "utf-8-bom")
  string(ASCII 239 187 191 bom)
  file(WRITE ${OUT} "${bom}${text}")
elseif(ENCODING STREQUAL "shift-jis")
  file(WRITE ${OUT}.utf8 "${text}")
  execute_process(COMMAND iconv -f UTF-8 -t CP932 ${OUT}.utf8 OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
  file(REMOVE ${OUT}.utf8)
  if(failed)
    message(FATAL_ERROR "${IN} holds text that Shift-JIS cannot")
  endif()
else()
  file(WRITE ${OUT} "${text}")
endif()
