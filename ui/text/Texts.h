#pragma once

// Every text the window and the command line show the user but the forms'
// own, which stay with their layout in Unit1.ui and Unit4.ui; what core says
// is in core/messages/Texts.h.
namespace rennox::ui {

// The program's name: the application's, the messages' caption and the
// notifications' sender.
inline constexpr const char* kProgramName = "Rennox";

// The source list's column headers.
inline constexpr const char* kNameHeader = "名前";
inline constexpr const char* kSizeHeader = "ｻｲｽﾞ";
inline constexpr const char* kTimeHeader = "更新日時";

// The titles of the open dialog of "追加" and the save dialog of "参照", and
// the one filter both offer.
inline constexpr const char* kChooseSourceTitle = "追加するファイルを選択して下さい";
inline constexpr const char* kChooseOutputTitle = "出力するファイル名を指定して下さい";
inline constexpr const char* kAllFilesFilter = "全てのファイル (*)";

// The buttons of a question.
inline constexpr const char* kYes = "はい";
inline constexpr const char* kNo = "いいえ";

// The About box's version line: this, then the version.
inline constexpr const char* kVersionLead = "Version ";

// The summary of the desktop notification after a long join the user did
// not watch; one whose checksums do not vouch for its output is summed up by
// core's message saying why instead.
inline constexpr const char* kJoinFinished = "結合が終わりました";
inline constexpr const char* kJoinStopped = "結合を中止しました";
// On the progress bar while a join rebuilds parts from PAR 2.0 recovery
// data: their names follow, then how far it got.
inline constexpr const char* kRebuildingParts = "復元中: ";

// What --help shows: kUsageLead, the program, kOptionsSyntax and
// kFilesArgumentSyntax; the program's description; then under their
// headings the options and the arguments, each with what it does. All of it
// is the program's own: Qt's would be English but under a Japanese locale.
inline constexpr const char* kUsageLead = "使い方: ";
inline constexpr const char* kOptionsSyntax = "[オプション]";
inline constexpr const char* kOptionsHeading = "オプション:";
inline constexpr const char* kArgumentsHeading = "引数:";
inline constexpr const char* kProgramDescription = "複数のファイルを順につないで一つのファイルにします。";
inline constexpr const char* kOptionHelp = "コマンドラインオプションのヘルプを表示します。";
inline constexpr const char* kOptionHelpAll = "Qt のオプションも含めたヘルプを表示します。";
inline constexpr const char* kOptionVersion = "バージョン情報を表示します。";
inline constexpr const char* kFilesArgument = "ファイル";
inline constexpr const char* kFilesArgumentHelp = "結合元ファイルリストに加えるファイル";
inline constexpr const char* kFilesArgumentSyntax = "[ファイル…]";

// The toolkit's options, which only --help-all describes.
inline constexpr const char* kOptionPlatform = "使うプラットフォームプラグイン (xcb、wayland、offscreen など)。";
inline constexpr const char* kOptionPlatformPluginPath = "プラットフォームプラグインを探すフォルダー。";
inline constexpr const char* kOptionPlatformTheme = "プラットフォームテーマ。";
inline constexpr const char* kOptionPlugin = "追加で読み込むプラグイン。何度でも指定できます。";
inline constexpr const char* kOptionQmlJsDebugger = "QML/JS デバッガーを有効にします。";
inline constexpr const char* kOptionQWindowGeometry = "ウィンドウの大きさと位置 (X11 の書式、例: 100x100+50+50)。";
inline constexpr const char* kOptionQWindowIcon = "ウィンドウのアイコン。";
inline constexpr const char* kOptionQWindowTitle = "ウィンドウのタイトル。";
inline constexpr const char* kOptionReverse = "右から左へのレイアウトで表示します (デバッグ用)。";
inline constexpr const char* kOptionSession = "以前のセッションから復元します。";
inline constexpr const char* kOptionStyle = "ウィジェットのスタイル。";
inline constexpr const char* kOptionStyleSheet = "アプリケーションのスタイルシート。";
inline constexpr const char* kOptionWidgetCount = "終了時に残っているウィジェットの数を表示します (デバッグ用)。";
inline constexpr const char* kOptionDisplay = "X11 で使うディスプレイ。";
inline constexpr const char* kOptionName = "X11 でのアプリケーションのリソース名。";
inline constexpr const char* kOptionGeometry = "X11 で --qwindowgeometry と同じです。";
inline constexpr const char* kOptionTitle = "X11 で --qwindowtitle と同じです。";
inline constexpr const char* kOptionIcon = "X11 で --qwindowicon と同じです。";

}  // namespace rennox::ui
