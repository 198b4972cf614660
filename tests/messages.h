// The console text that capjoin prints, as the operator reads it, written out
// here in the tests' own words: a message changed in the program fails the
// cases that meet it, and Messages.TheProgramPrintsTheTextsThatTheTestsExpect
// holds the program's table against this one.
#ifndef CAPJOIN_TESTS_MESSAGES_H
#define CAPJOIN_TESTS_MESSAGES_H

#include <string>

inline std::string usage(const std::string& program)
{
    return "Usage: " + program + " [DestFile] [SourceFile] [SourceFile2] ...\n";
}
inline std::string dest_is_stdout(const std::string& dest)
{
    return "失敗警告: 作成ファイル " + dest + " が標準出力にも指定されています。\n";
}
inline std::string source_is_stdout(const std::string& source)
{
    return "失敗警告: 読み取りファイル " + source + " が標準出力にも指定されています。\n";
}
inline std::string dest_in_use(const std::string& dest)
{
    return "失敗警告: 作成ファイル " + dest + " はほかのプログラムが使用中です。\n";
}
inline std::string dest_is_device(const std::string& dest)
{
    return "失敗警告: 作成ファイル " + dest + " はファイルではなくデバイスです。\n";
}
inline std::string self_join(const std::string& dest)
{
    return "失敗警告: 作成ファイル " + dest + " が読み取りファイルにも指定されています。\n";
}
inline std::string creating(const std::string& dest)
{
    return "作成ファイル " + dest + " を開いています...\n";
}
inline const std::string CANNOT_CREATE = "失敗警告: 作成ファイルを開けませんでした。\n";
inline std::string reading(const std::string& source)
{
    return "ファイル " + source + " から読み取っています...\n";
}
inline const std::string CANNOT_OPEN = "失敗警告: ファイルを開けませんでした。\n";
inline const std::string WRONG_SIGNATURE = "データファイルが不正です。\nヘッダ形式が違います。\n\n";
inline std::string signature_texts(const std::string& required, const std::string& found)
{
    return "要求ヘッダ  : [" + required + "]\nこのファイル: [" + found + "]\n";
}
inline std::string wrong_signature(const std::string& found)
{
    return WRONG_SIGNATURE + signature_texts("TRSNIFF data    ", found);
}
inline const std::string VERSION_WRITTEN = "成功通知: バージョンレコードを検出し、出力に書き込みました。\n";
// The second line of that notice for the default Version of harness.h.
inline const std::string DEFAULT_VERSION_LINE =
    "          バージョン: 4.2 種類: 1 日付: 2026/1/15 9:30:8 ネットワーク: 7\n";
inline const std::string SHORT_VERSION =
    "失敗警告: バージョンレコードが読み取れませんでした。\n          データが不足しています。\n";

// A later version record whose field differs from the one written: the notes
// on the version number end their second line, the warnings on the other
// fields do not.
inline std::string major_differs(int written, int found)
{
    return "  注意  : メジャーバージョンが違うことを検出しました。\n"
           "          すでに書き込んだバージョン: " +
           std::to_string(written) + " このファイルで検出したバージョン: " + std::to_string(found) + "\n";
}
inline std::string minor_differs(int written, int found)
{
    return "  注意  : マイナーバージョンが違うことを検出しました。\n"
           "          すでに書き込んだバージョン: " +
           std::to_string(written) + " このファイルで検出したバージョン: " + std::to_string(found) + "\n";
}
inline std::string type_differs(int written, int found)
{
    return "  警告  : 種類(Type)が違うことを検出しました。\n"
           "          すでに書き込んである種類: " +
           std::to_string(written) + " このファイルで検出した種類: " + std::to_string(found);
}
inline std::string network_differs(int written, int found)
{
    return "  警告  : ネットワークが違うことを検出しました。\n"
           "          すでに書き込んであるネットワーク: " +
           std::to_string(written) + " このファイルで検出したネットワーク: " + std::to_string(found);
}
inline std::string format_differs(int written, int found)
{
    return "  警告  : データ形式(Format)が違うことを検出しました。\n"
           "          すでに書き込んであるデータ形式: " +
           std::to_string(written) + " このファイルで検出したデータ形式: " + std::to_string(found);
}
inline std::string time_unit_differs(int written, int found)
{
    return "  警告  : 時刻単位が違うことを検出しました。\n"
           "          すでに書き込んである時刻単位: " +
           std::to_string(written) + " このファイルで検出した時刻単位: " + std::to_string(found);
}

inline const std::string END_NOTICE = "成功通知: 正規のファイル終了を検出しました。\n";
inline const std::string SHORT_DATA =
    "失敗警告: データレコードが読み取れませんでした。\n          データが不足しています。\n";
inline const std::string READ_FAILED = "失敗警告: ファイルの読み取りに失敗しました。\n";
inline const std::string ENDED = "\n";
inline const std::string NOT_ENDED = "\n失敗警告: 終了レコードが検出されていないのにファイルが終了しました。\n";
inline const std::string WRITE_FAILED = "\n失敗警告: 作成ファイルへの書き込みに失敗しました。\n";
inline const std::string CUT_BACK_FAILED =
    "失敗警告: 作成ファイルの末尾を切り詰められませんでした。\n"
    "          最後のレコードが不完全なまま残っています。\n";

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

#endif
