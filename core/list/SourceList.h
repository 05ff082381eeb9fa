#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/list/OutputName.h"
#include "core/list/TFileInfo.h"
#include "core/ports/SourceListObserver.h"
#include "core/ports/UserPorts.h"

namespace rennox::core {

// The ordered files to join, each row owning its record, with the selected
// row, the running total and the output name that follows the first row.
class SourceList final {
public:
    SourceList(MessageSink& messages, OutputEdit& outputEdit);
    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;

    void SetObserver(SourceListObserver* observer) { observer_ = observer; }

    std::size_t RowCount() const { return rows_.size(); }
    const TFileInfo& Row(std::size_t row) const { return *rows_[row]; }
    std::optional<std::size_t> Selected() const { return selected_; }
    void Select(std::optional<std::size_t> row);

    // The rows' sizes added up; kLargestSize (platform/files/SizeSum.h) when that
    // or more.
    std::int64_t TotalSize() const { return totalSize_; }
    // The label under the list: its initial text until the first add or
    // removal, then "合計 " and the total, with "以上" after a total that
    // reached the largest size.
    const std::string& TotalLabel() const { return totalLabel_; }

    OutputName& Output() { return output_; }
    const OutputName& Output() const { return output_; }

    // The texts a row shows.
    std::string Caption(std::size_t row, int width, const TextMeasure& measure) const;
    std::string SizeText(std::size_t row) const;

    void AddFile(const std::string& path);
    // Several paths at once (a drop), in their order; every rejected one is
    // reported, the others arrive as one block.
    void AddFiles(const std::vector<std::string>& paths);
    void RemoveItem(std::optional<std::size_t> row);
    void RemoveAll();

    // The selected row one place up or down; nothing when there is no
    // selection or it is already at that end.
    void MoveSelectedUp();
    void MoveSelectedDown();
    // Sorts all rows by a column in the direction of SortOrder, then flips
    // SortOrder (also on an empty list). The selected row stays selected.
    void SortByColumn(int column);
    // Direction of the next column sort, +1 ascending or -1 descending: one
    // for the whole list, flipped by every sort whichever column it was.
    int SortOrder() const { return sortOrder_; }

private:
    void SuggestOutputName();
    void MoveSelected(std::ptrdiff_t step);
    SourceListObserver& Notify() const;
    void SetTotal(std::int64_t total);

    MessageSink& messages_;
    SourceListObserver* observer_ = nullptr;
    std::deque<std::unique_ptr<const TFileInfo>> rows_;
    std::optional<std::size_t> selected_;
    std::int64_t totalSize_ = 0;
    std::string totalLabel_;
    OutputName output_;
    int sortOrder_ = 1;
};

// The message that turns away a file the list cannot take, naming it as it
// came: a path, or a dropped address that names no file here.
std::string RefusedFileMessage(const std::string& name);

}  // namespace rennox::core
