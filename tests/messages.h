// The console text that capjoin prints, as the tests expect it.
#ifndef CAPJOIN_TESTS_MESSAGES_H
#define CAPJOIN_TESTS_MESSAGES_H

#include <string>

inline std::string creating(const std::string& dest)
{
    return "作成ファイル " + dest + " を開いています...\n";
}
inline std::string reading(const std::string& source)
{
    return "ファイル " + source + " から読み取っています...\n";
}
inline std::string wrong_signature(const std::string& found)
{
    return "データファイルが不正です。\nヘッダ形式が違います。\n\n"
           "要求ヘッダ  : [TRSNIFF data    ]\nこのファイル: [" + found + "]\n";
}
inline std::string self_join(const std::string& dest)
{
    return "失敗警告: 作成ファイル " + dest + " が読み取りファイルにも指定されています。\n";
}
inline std::string dest_is_stdout(const std::string& dest)
{
    return "失敗警告: 作成ファイル " + dest + " が標準出力にも指定されています。\n";
}

inline const std::string END_NOTICE = "成功通知: 正規のファイル終了を検出しました。\n";
inline const std::string ENDED = "\n";
inline const std::string NOT_ENDED = "\n失敗警告: 終了レコードが検出されていないのにファイルが終了しました。\n";
inline const std::string VERSION_WRITTEN = "成功通知: バージョンレコードを検出し、出力に書き込みました。\n";
// The second line of that notice for the default Version of harness.h.
inline const std::string DEFAULT_VERSION_LINE =
    "          バージョン: 4.0 種類: 1 日付: 2026/1/15 9:30:8 ネットワーク: 0\n";
inline const std::string SHORT_VERSION =
    "失敗警告: バージョンレコードが読み取れませんでした。\n          データが不足しています。\n";
inline const std::string SHORT_DATA =
    "失敗警告: データレコードが読み取れませんでした。\n          データが不足しています。\n";
inline const std::string CANNOT_OPEN = "失敗警告: ファイルを開けませんでした。\n";
inline const std::string CANNOT_CREATE = "失敗警告: 作成ファイルを開けませんでした。\n";
inline const std::string READ_FAILED = "失敗警告: ファイルの読み取りに失敗しました。\n";
inline const std::string WRITE_FAILED = "\n失敗警告: 作成ファイルへの書き込みに失敗しました。\n";

#endif
