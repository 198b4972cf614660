// The console text that capjoin prints, as the tests expect it, made from the
// program's own table (src/messages.h).
#ifndef CAPJOIN_TESTS_MESSAGES_H
#define CAPJOIN_TESTS_MESSAGES_H

#include <string>

#include "../src/messages.h"

// `format` with its one %s replaced by `name`.
inline std::string with_name(const char* format, const std::string& name)
{
    const std::string text = format;
    const std::size_t at = text.find("%s");
    return text.substr(0, at) + name + text.substr(at + 2);
}

inline std::string creating(const std::string& dest)
{
    return with_name(MSG_CREATING, dest);
}
inline std::string reading(const std::string& source)
{
    return with_name(MSG_READING, source);
}
inline std::string wrong_signature(const std::string& found)
{
    const std::string texts = with_name(MSG_SIGNATURE_TEXTS, "TRSNIFF data    ");
    return MSG_WRONG_SIGNATURE + with_name(texts.c_str(), found);
}
// A found signature text, or a file name, as the console is given it: each
// control byte, and a Shift-JIS lead byte without its trail byte, as \xHH.
inline std::string printable(const std::string& text)
{
    const auto lead = [](unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); };
    const auto trail = [](unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; };
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (lead(c) && i + 1 < text.size() && trail(static_cast<unsigned char>(text[i + 1]))) {
            shown += text.substr(i++, 2);
        } else if (c < 0x20 || c == 0x7F || lead(c)) {
            shown += std::string("\\x") + digits[c >> 4] + digits[c & 15];
        } else {
            shown += text[i];
        }
    }
    return shown;
}
inline std::string self_join(const std::string& dest)
{
    return with_name(MSG_SELF_JOIN, dest);
}
inline std::string dest_is_stdout(const std::string& dest)
{
    return with_name(MSG_DEST_IS_STDOUT, dest);
}
inline std::string dest_in_use(const std::string& dest)
{
    return with_name(MSG_DEST_IN_USE, dest);
}
inline std::string dest_is_device(const std::string& dest)
{
    return with_name(MSG_DEST_IS_DEVICE, dest);
}

inline const std::string END_NOTICE = MSG_END_NOTICE;
inline const std::string ENDED = MSG_ENDED;
inline const std::string NOT_ENDED = MSG_NOT_ENDED;
inline const std::string VERSION_WRITTEN = MSG_VERSION_WRITTEN;
// The second line of that notice for the default Version of harness.h.
inline const std::string DEFAULT_VERSION_LINE =
    "          バージョン: 4.2 種類: 1 日付: 2026/1/15 9:30:8 ネットワーク: 7\n";
inline const std::string SHORT_VERSION = MSG_SHORT_VERSION;
inline const std::string SHORT_DATA = MSG_SHORT_DATA;
inline const std::string CANNOT_OPEN = MSG_CANNOT_OPEN;
inline const std::string CANNOT_CREATE = MSG_CANNOT_CREATE;
inline const std::string READ_FAILED = MSG_READ_FAILED;
inline const std::string WRITE_FAILED = MSG_WRITE_FAILED;
inline const std::string CUT_BACK_FAILED = MSG_CUT_BACK_FAILED;

#endif
