# Writes IN to OUT as a Windows text file: a UTF-8 byte-order mark first, and
# CR LF at the end of each line.
#   cmake -DIN=README.ja.md -DOUT=README.ja.txt -P windows-text.cmake
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE ${OUT} "${bom}${text}")
