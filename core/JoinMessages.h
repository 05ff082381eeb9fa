#pragma once

namespace rennox::core {

// The messages that end a join.
inline constexpr const char* kOutputIsSource = "結合するファイル名を出力ファイルに指定する事はできません";
inline constexpr const char* kCreateFailed = "ファイルの作成に失敗したので処理を中止します";
inline constexpr const char* kAppendFailed = "ファイルの結合に失敗したので処理を中止します";
inline constexpr const char* kOpenFailed = "ファイルのオープンに失敗したので処理を中止します";

}  // namespace rennox::core
