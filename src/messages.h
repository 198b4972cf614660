// Every text that the program prints, once: the program prints from this
// table, and the tests and the guides' check read it. The texts are printf
// formats, written here in UTF-8 and compiled into Shift-JIS.
#ifndef CAPJOIN_MESSAGES_H
#define CAPJOIN_MESSAGES_H

// MESSAGE(name, text) for each text, in the order in which a run can print them.
#define CAPJOIN_MESSAGES(MESSAGE)                                                                       \
    MESSAGE(MSG_USAGE, "Usage: %s [DestFile] [SourceFile] [SourceFile2] ...\n")                         \
    MESSAGE(MSG_DEST_IS_STDOUT, "失敗警告: 作成ファイル %s が標準出力にも指定されています。\n")         \
    MESSAGE(MSG_SOURCE_IS_STDOUT, "失敗警告: 読み取りファイル %s が標準出力にも指定されています。\n")   \
    MESSAGE(MSG_DEST_IN_USE, "失敗警告: 作成ファイル %s はほかのプログラムが使用中です。\n")            \
    MESSAGE(MSG_DEST_IS_DEVICE, "失敗警告: 作成ファイル %s はファイルではなくデバイスです。\n")         \
    MESSAGE(MSG_SELF_JOIN, "失敗警告: 作成ファイル %s が読み取りファイルにも指定されています。\n")      \
    MESSAGE(MSG_CREATING, "作成ファイル %s を開いています...\n")                                        \
    MESSAGE(MSG_CANNOT_CREATE, "失敗警告: 作成ファイルを開けませんでした。\n")                           \
    MESSAGE(MSG_READING, "ファイル %s から読み取っています...\n")                                       \
    MESSAGE(MSG_CANNOT_OPEN, "失敗警告: ファイルを開けませんでした。\n")                                 \
    MESSAGE(MSG_WRONG_SIGNATURE, "データファイルが不正です。\nヘッダ形式が違います。\n\n")               \
    MESSAGE(MSG_SIGNATURE_TEXTS, "要求ヘッダ  : [%s]\nこのファイル: [%s]\n")                            \
    MESSAGE(MSG_PROGRESS_DOT, ".")                                                                      \
    MESSAGE(MSG_VERSION_WRITTEN, "成功通知: バージョンレコードを検出し、出力に書き込みました。\n")       \
    MESSAGE(MSG_VERSION_LINE,                                                                           \
            "          バージョン: %i.%i 種類: %i 日付: %i/%i/%i %i:%i:%i ネットワーク: %i\n")              \
    MESSAGE(MSG_SHORT_VERSION,                                                                          \
            "失敗警告: バージョンレコードが読み取れませんでした。\n          データが不足しています。\n")   \
    MESSAGE(MSG_MAJOR_DIFFERS,                                                                          \
            "  注意  : メジャーバージョンが違うことを検出しました。\n"                                    \
            "          すでに書き込んだバージョン: %i このファイルで検出したバージョン: %i\n")              \
    MESSAGE(MSG_MINOR_DIFFERS,                                                                          \
            "  注意  : マイナーバージョンが違うことを検出しました。\n"                                    \
            "          すでに書き込んだバージョン: %i このファイルで検出したバージョン: %i\n")              \
    MESSAGE(MSG_TYPE_DIFFERS, "  警告  : 種類(Type)が違うことを検出しました。\n")                        \
    MESSAGE(MSG_TYPE_VALUES, "          すでに書き込んである種類: %i このファイルで検出した種類: %i")    \
    MESSAGE(MSG_NETWORK_DIFFERS, "  警告  : ネットワークが違うことを検出しました。\n")                   \
    MESSAGE(MSG_NETWORK_VALUES,                                                                         \
            "          すでに書き込んであるネットワーク: %i このファイルで検出したネットワーク: %i")        \
    MESSAGE(MSG_FORMAT_DIFFERS, "  警告  : データ形式(Format)が違うことを検出しました。\n")              \
    MESSAGE(MSG_FORMAT_VALUES,                                                                          \
            "          すでに書き込んであるデータ形式: %i このファイルで検出したデータ形式: %i")            \
    MESSAGE(MSG_TIME_UNIT_DIFFERS, "  警告  : 時刻単位が違うことを検出しました。\n")                     \
    MESSAGE(MSG_TIME_UNIT_VALUES,                                                                       \
            "          すでに書き込んである時刻単位: %i このファイルで検出した時刻単位: %i")                \
    MESSAGE(MSG_END_NOTICE, "成功通知: 正規のファイル終了を検出しました。\n")                            \
    MESSAGE(MSG_SHORT_DATA,                                                                             \
            "失敗警告: データレコードが読み取れませんでした。\n          データが不足しています。\n")      \
    MESSAGE(MSG_READ_FAILED, "失敗警告: ファイルの読み取りに失敗しました。\n")                           \
    MESSAGE(MSG_ENDED, "\n")                                                                            \
    MESSAGE(MSG_NOT_ENDED, "\n失敗警告: 終了レコードが検出されていないのにファイルが終了しました。\n")   \
    MESSAGE(MSG_WRITE_FAILED, "\n失敗警告: 作成ファイルへの書き込みに失敗しました。\n")                  \
    MESSAGE(MSG_CUT_BACK_FAILED,                                                                        \
            "失敗警告: 作成ファイルの末尾を切り詰められませんでした。\n"                                  \
            "          最後のレコードが不完全なまま残っています。\n")

// Turns one list entry into one array definition, with the semicolon in the macro because the
// entries stand side by side without separators: MESSAGE(MSG_PROGRESS_DOT, ".") becomes `inline
// constexpr char MSG_PROGRESS_DOT[] = ".";`, an array of 2 bytes with its NUL. As an array, not a
// pointer, each constant keeps its length for sizeof. `inline` lets several source files include
// this header and still share one object, at one address, for each text. An entry written as
// several literals, such as MSG_MAJOR_DIFFERS, still makes one array, since the compiler joins
// adjacent literals; a comma between them would pass a third argument and fail to compile.
#define CAPJOIN_MESSAGE_CONSTANT(name, text) inline constexpr char name[] = text;
// Defines the constants, and has to come before EVERY_MESSAGE, whose initializer takes their
// addresses by name. Both expansions walk the same list, so a text added there gets its constant
// and its place in the table together, in the same order, and a name used twice stops the build as
// a redefinition. In the list, each line but the last needs its closing backslash, and a //
// comment there would swallow all the entries after it, since lines are joined before comments are
// removed. The conversions in a text bind whoever prints it: MSG_VERSION_LINE, for example, takes
// ten int arguments, in the order of its text.
CAPJOIN_MESSAGES(CAPJOIN_MESSAGE_CONSTANT)
#undef CAPJOIN_MESSAGE_CONSTANT

#define CAPJOIN_MESSAGE_ENTRY(name, text) name,
inline constexpr const char* EVERY_MESSAGE[] = {CAPJOIN_MESSAGES(CAPJOIN_MESSAGE_ENTRY)};
#undef CAPJOIN_MESSAGE_ENTRY

#endif
