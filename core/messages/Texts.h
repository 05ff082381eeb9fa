#pragma once

// Every text core shows the user; the window's own are in ui/text/Texts.h.
namespace rennox::core {

// The user adds a file that cannot be joined: this, then its path.
inline constexpr const char* kFileRefused = "ファイルの異常です ";
// The user adds a numbered part whose run lacks one; the first missing
// part's path follows on a line of its own.
inline constexpr const char* kPartMissing = "結合元ファイルの番号が抜けています";

// The label under the list: kTotal, a space and the rows' total size, with
// kTotalAtLeast after a total that reached the largest a file can have; the
// word alone while the list is empty.
inline constexpr const char* kTotal = "合計";
inline constexpr const char* kTotalAtLeast = "以上";

// The messages that end a join. Under the first line: the system's words for
// the cause, where there is one, then the files it is about, one a line (the
// output's path, the source's, or for a failed copy both, the source's
// first); under kOutputIsSource, the output's path.
inline constexpr const char* kOutputIsSource = "結合するファイル名を出力ファイルに指定する事はできません";
inline constexpr const char* kCreateFailed = "ファイルの作成に失敗したので処理を中止します";
inline constexpr const char* kAppendFailed = "ファイルの結合に失敗したので処理を中止します";
inline constexpr const char* kOpenFailed = "ファイルのオープンに失敗したので処理を中止します";
// Before the first byte: the output's filesystem cannot take the join.
inline constexpr const char* kNoRoom = "出力先の空き容量が足りないので処理を中止します";
inline constexpr const char* kTooLarge =
    "出力先のファイルシステムにはこの大きさのファイルを作れないので処理を中止します";
// The process's own file-size limit (ulimit -f), not the filesystem's.
inline constexpr const char* kOverSizeLimit = "ファイルサイズの上限を超えるので処理を中止します";
// The figures on the lines after those three: the join's size (kBytesAtLeast
// when it reached the largest a file can have), and the limit or the room
// needed and free, each a label, a number and kBytes, then from 1 KiB on
// the size in one of kByteUnits in brackets.
inline constexpr const char* kBytes = " バイト";
inline constexpr const char* kBytesAtLeast = " バイト以上";
inline constexpr const char* kByteUnits[] = {"KiB", "MiB", "GiB", "TiB"};
inline constexpr const char* kSizeLimitLabel = "上限 ";
inline constexpr const char* kRoomNeededLabel = "必要な容量 ";
inline constexpr const char* kRoomFreeLabel = "空き容量 ";
// The question before a join that fits only into ext4's reserve, which this
// user may or may not be allowed to fill: the first line, the room needed,
// free and free with the reserve, each a label and a figure as for a
// refusal, then kReserveRisk and kJoinAnyway.
inline constexpr const char* kReserveOnly = "出力先の空き容量は、予約領域を使える場合にしか足りません。";
inline constexpr const char* kRoomWithReserveLabel = "予約領域を含む空き容量 ";
inline constexpr const char* kReserveRisk = "予約領域を使えないユーザーの場合、結合は途中で容量不足になり失敗します。";
// The second line of a failure that no system error explains; the output's
// path, or for kSourceShrank and kSourceChanged the source's, follows on the
// third.
inline constexpr const char* kOutputNameTaken =
    "結合中に他のプログラムが出力ファイルと同じ名前のファイルを作ったので、そのファイルはそのままにしました";
inline constexpr const char* kOutputNameLost =
    "結合中に出力ファイルが他のプログラムによって削除されたか、別のファイルに置き換えられました";
inline constexpr const char* kSourceShrank = "結合中に結合元ファイルが短くなりました";
inline constexpr const char* kSourceChanged = "結合中に結合元ファイルが変更されました";
inline constexpr const char* kOutputNotKept = "出力先のファイルシステムが書き込んだ内容を保存しませんでした";
// After the output lost its name, the sources deleted before are written
// back from the bytes the join still held: under their own names, one path
// a line; beside them where another file has the name, each as the path it
// had, kSavedAs and the path it has now; and those that could not be,
// each path, ": " and why.
inline constexpr const char* kSourcesRestored = "削除した結合元ファイルを元に戻しました";
inline constexpr const char* kSourcesRestoredBeside =
    "削除した結合元ファイルを、元の名前が使われていたので別の名前で戻しました";
inline constexpr const char* kSavedAs = " → ";
inline constexpr const char* kSourcesNotRestored = "削除した結合元ファイルを元に戻せませんでした";
// Under a failure and its cause: the output could not be cut back to the
// sources it holds whole.
inline constexpr const char* kDroppedBytesLeft =
    "出力ファイルの末尾に、結合に失敗した結合元ファイルの一部が残っているかもしれません";

// What the checksum files said of a join. The checksum file's path (and,
// when the whole matched, the algorithm before it) follows on lines of
// their own; the part that failed follows its message likewise.
inline constexpr const char* kWholeMatches = "結合したファイルはチェックサムと一致しました";
inline constexpr const char* kWholeDiffers = "結合したファイルはチェックサムと一致しません";
// Instead of kWholeDiffers where parts of the split file were not joined;
// the checksum file's path follows, then kPartsNotListed with their paths.
inline constexpr const char* kWholeLacksParts =
    "結合元ファイルが足りないので、結合したファイルはチェックサムと一致しません";
inline constexpr const char* kPartDiffers = "結合元ファイルがチェックサムと一致しないので処理を中止します";
// Before the first byte: a source is not as long as its own checksum file
// says. Its path follows on a line of its own.
inline constexpr const char* kPartLengthDiffers =
    "結合元ファイルの大きさがチェックサムファイルに書かれた大きさと違うので処理を中止します";
// Without a checksum of the whole: the sources that had checksums of their
// own all matched them. The algorithms and the checksum files follow, then,
// where some rows had none, this last line with their number.
inline constexpr const char* kPartsMatch = "結合元ファイルはチェックサムと一致しました";
inline constexpr const char* kPartsUnchecked = "チェックサムのない結合元ファイル: ";
// After a number of files, as in that last line and in kMoreSources's.
inline constexpr const char* kFilesCounted = "件";
// Instead of a match: a source that had a checksum, its own or the whole's,
// may have been written by another program during its copy. Its paths
// follow, one a line.
inline constexpr const char* kSourcesRewritten =
    "結合中に書き換えられたかもしれない結合元ファイルがあるので、チェックサムとの一致は確かめられません";
// Instead of a match: another program may have written the output since
// this join last did, so what was checked may no longer be what it holds.
// The output's path follows.
inline constexpr const char* kOutputRewritten =
    "結合したファイルを他のプログラムが書き換えたかもしれないので、チェックサムとの一致は確かめられません";
// What the PAR 2.0 files beside the parts said of a join, as the checksum
// files' verdicts above: the PAR 2.0 file's path follows on a line of its
// own. A mismatch names the part that failed, or for the whole nothing,
// then the counts: kPar2SlicesDamaged, the slices that differ,
// kPar2RecoveryPresent, the recovery slices found, kPar2SlicesCounted; then
// kPar2Rebuildable, or kPar2NotRebuildable, the number lacking and
// kPar2SlicesLacking.
inline constexpr const char* kPar2WholeMatches = "結合したファイルは PAR2 の記録と一致しました";
inline constexpr const char* kPar2WholeDiffers = "結合したファイルは PAR2 の記録と一致しません";
inline constexpr const char* kPar2PartsMatch = "結合元ファイルは PAR2 の記録と一致しました";
inline constexpr const char* kPar2PartDiffers = "結合元ファイルが PAR2 の記録と一致しないので処理を中止します";
inline constexpr const char* kPar2SlicesDamaged = "壊れているブロック: ";
inline constexpr const char* kPar2RecoveryPresent = " 個、回復ブロック: ";
inline constexpr const char* kPar2SlicesCounted = " 個";
inline constexpr const char* kPar2Rebuildable = "手元の回復ブロックで復元できる損傷です";
inline constexpr const char* kPar2NotRebuildable = "手元の回復ブロックでは復元できません。あと ";
inline constexpr const char* kPar2SlicesLacking = " 個の回復ブロックが必要です";
// A join whose output PAR 2.0 recovery data mended: heads the message, which
// the notification takes for its summary; then kPar2SlicesRebuilt, the
// count and kPar2SlicesCounted; kPar2PartsRepaired and the parts damaged,
// whose files stay as they were, deleted or not; kPar2PartsRecreated and
// the parts that were not there; then the verdict of the output's bytes.
inline constexpr const char* kPar2Rebuilt = "PAR2 の回復ブロックで壊れた部分を復元して結合しました";
inline constexpr const char* kPar2SlicesRebuilt = "復元したブロック: ";
inline constexpr const char* kPar2PartsRepaired =
    "次の結合元ファイルは壊れていたので、復元した内容を結合しました（ファイルはそのまま残しています）";
inline constexpr const char* kPar2PartsRecreated = "次の結合元ファイルはなかったので、復元して結合しました";
// A rebuild that could not be done ends the join: kPar2RebuildFailed, then
// why (kPar2RecoveryUnusable, kPar2RebuiltWrong, or the system's words),
// then the PAR 2.0 file's path.
inline constexpr const char* kPar2RebuildFailed = "PAR2 の回復ブロックから復元できないので処理を中止します";
inline constexpr const char* kPar2RecoveryUnusable = "回復ブロックの一部が壊れていて、残りでは足りません";
inline constexpr const char* kPar2RebuiltWrong =
    "復元したブロックが PAR2 の記録と一致しません。回復ブロックの内容が正しくありません";
// In the question about parts missing from the rows: kPar2CanRecreate, the
// parts, then kRecreateAndJoin in place of kJoinAnyway. Where the recovery
// slices are too few: kPar2CannotRecreate, then the counts (kPar2SlicesMissing
// …) and kJoinAnyway; where the set cannot tell the parts' lengths:
// kPar2LengthUnknown.
inline constexpr const char* kPar2CanRecreate = "PAR2 の回復ブロックから次の結合元ファイルを復元できます";
inline constexpr const char* kRecreateAndJoin = "復元して結合しますか？";
inline constexpr const char* kPar2CannotRecreate = "抜けている結合元ファイルは手元の回復ブロックでは復元できません";
inline constexpr const char* kPar2SlicesMissing = "抜けているブロック: ";
inline constexpr const char* kPar2LengthUnknown =
    "PAR2 の記録からは抜けている結合元ファイルの長さがわからないので、復元できません";
// The last line of a failure that ends a join whose sources were to go once
// the whole, or every source with a checksum of its own, matched: none did.
inline constexpr const char* kNoneDeleted = "結合元ファイルは削除していません";
// The line after the failure that ends a join whose sources have checksums
// of their own: the output never took its name, and an older file of that
// name is as it was.
inline constexpr const char* kNothingWritten = "出力ファイルには何も書き込んでいません";
// Heads the message naming the checksum files that could not be used, one
// path a line.
inline constexpr const char* kChecksumFilesIgnored =
    "次のチェックサムファイルは読めないか矛盾しているので使っていません";
// Heads, in the same message, the entries that lead through folders to
// another file than the join's of that name, or to none: the checksum
// file's path, ": " and the entry's name, one a line.
inline constexpr const char* kChecksumsElsewhere =
    "次のチェックサムは結合するファイルと同じ名前の別の場所のファイルを指しているので使っていません";

// The question asked before a join whose rows' numbers break off or run out
// of order: the first lines, those naming the first break, the last line.
// Each line is a phrase, which a narrow box must not break.
inline constexpr const char* kOrderDoubted = "結合元ファイルが番号の順に並んでいないか、\n番号が抜けています。";
inline constexpr const char* kJoinAnyway = "このまま結合しますか？";
// The middle lines: kNameOpens, a file name and kIsMissing, or kNameOpens, a
// row's file name, kFollowsName, the previous row's and kFollowsEnd.
inline constexpr const char* kNameOpens = "「";
inline constexpr const char* kIsMissing = "」がありません";
inline constexpr const char* kFollowsName = "」が\n「";
inline constexpr const char* kFollowsEnd = "」の次にあります";
// The middle of the question asked before a join that lacks parts of the
// split file its rows are parts of, which a checksum file or the parts'
// folder shows: this heading and their paths, one a line.
inline constexpr const char* kPartsNotListed = "次の結合元ファイルがありません";
// The question asked before a join whose rows hold parts of two or more
// split files: this line, then a line for each, kNameOpens, the whole's
// name, kPartsOf, its number of rows and kFilesCounted, then kJoinAnyway.
inline constexpr const char* kSplitFilesMixed = "結合元ファイルに、別々のファイルを分割したものが混ざっています。";
inline constexpr const char* kPartsOf = "」の分割ファイル ";

// The headings of the message that names the joined sources left on disk,
// one path a line under each, and the line that counts those not shown:
// kMoreSources, their number and kFilesCounted.
inline constexpr const char* kNotDeleted = "次の結合元ファイルは削除できませんでした";
inline constexpr const char* kWrittenElsewhere =
    "次の結合元ファイルは他のプログラムが書き込み中だったので削除しませんでした";
inline constexpr const char* kMoreSources = "ほか";

}  // namespace rennox::core
