/*
 * Keeps the ordered rows of a join together with what depends on them: the selection, the total
 * with its label, and the output name. Each change to the rows runs between an announcing and a
 * closing call on the observer. After an add or a removal, selection, total and output name follow
 * in that order. Moves and sorts set the selection before the closing call and leave the total
 * alone, since the sizes stay the same.
 */
#include "core/list/SourceList.h"

#include <algorithm>

#include "core/list/ShortenPath.h"
#include "core/list/Sorting.h"
#include "core/messages/Texts.h"
#include "platform/files/SizeSum.h"

namespace rennox::core {

std::string RefusedFileMessage(const std::string& name) { return kFileRefused + name; }

SourceListObserver& SourceList::Notify() const
{
    // One shared observer stands in when none is set, so the methods can notify without a null
    // check.
    static SourceListObserver nobody;
    return observer_ ? *observer_ : nobody;
}

SourceList::SourceList(MessageSink& messages, OutputEdit& outputEdit)
    : messages_(messages), totalLabel_(kTotal), output_(outputEdit)
{}

void SourceList::Select(std::optional<std::size_t> row)
{
    // A row past the end counts as no selection, so selected_ takes no index beyond the rows.
    if (row && *row >= rows_.size())
        row.reset();
    if (row == selected_)
        return;
    selected_ = row;
    Notify().SelectionChanged();
}

std::string SourceList::Caption(std::size_t row, int width, const TextMeasure& measure) const
{
    return ShortenPath(rows_[row]->FileName, width, measure);
}

std::string SourceList::SizeText(std::size_t row) const { return std::to_string(rows_[row]->FileSize); }

void SourceList::AddFile(const std::string& path) { AddFiles({path}); }

void SourceList::AddFiles(const std::vector<std::string>& paths)
{
    std::vector<std::unique_ptr<const TFileInfo>> accepted;
    std::int64_t added = 0;
    for (const std::string& path : paths) {
        auto record = std::make_unique<const TFileInfo>(path);
        // An existing file of zero bytes is refused too, not just a record left empty by a failed
        // read.
        if (record->FileName.empty() || record->FileSize <= 0) {
            messages_.ShowMessage(RefusedFileMessage(path));
            continue;
        }
        added = platform::AddSizes(added, record->FileSize);
        accepted.push_back(std::move(record));
    }
    if (accepted.empty())
        return;

    SourceListObserver& observer = Notify();
    const std::size_t first = rows_.size();
    // Both bounds are inclusive: two files added to three rows announce 3 to 4. An empty batch has
    // returned above, as the upper bound would wrap round on an empty list.
    observer.RowsAboutToBeInserted(first, first + accepted.size() - 1);
    for (auto& record : accepted)
        rows_.push_back(std::move(record));
    observer.RowsInserted();

    Select(rows_.size() - 1);
    SetTotal(platform::AddSizes(totalSize_, added));
    SuggestOutputName();
}

void SourceList::RemoveItem(std::optional<std::size_t> row)
{
    if (!row || *row >= rows_.size())
        return;
    SourceListObserver& observer = Notify();
    // Read before the erase, which destroys the record.
    const std::int64_t size = rows_[*row]->FileSize;

    observer.RowsAboutToBeRemoved(*row, *row);
    rows_.erase(rows_.begin() + std::ptrdiff_t(*row));
    observer.RowsRemoved();

    // selected_ still holds the index from before the erase: with row 1 removed, a selection of 1
    // is cleared and one of 3 becomes 2.
    if (selected_ == *row)
        Select(std::nullopt);
    else if (selected_ && *selected_ > *row)
        selected_ = *selected_ - 1;  // the same row, one place up: no visible change

    if (totalSize_ < platform::kLargestSize) {
        SetTotal(totalSize_ - size);
    } else {
        // What a total held at the largest size lost is not known: the rows
        // left tell.
        std::int64_t total = 0;
        for (const auto& record : rows_)
            total = platform::AddSizes(total, record->FileSize);
        SetTotal(total);
    }
    if (rows_.empty())
        output_.Forget();
    else
        SuggestOutputName();
}

void SourceList::RemoveAll()
{
    // Returning here also keeps rows_.size() - 1 from wrapping round on an empty list.
    if (rows_.empty())
        return;
    SourceListObserver& observer = Notify();
    observer.RowsAboutToBeRemoved(0, rows_.size() - 1);
    rows_.clear();
    observer.RowsRemoved();
    Select(std::nullopt);
    SetTotal(0);
    output_.Forget();
}

void SourceList::SuggestOutputName()
{
    if (!rows_.empty())
        output_.Suggest(rows_.front()->FileName);
}

void SourceList::MoveSelectedUp() { MoveSelected(-1); }

void SourceList::MoveSelectedDown() { MoveSelected(+1); }

void SourceList::MoveSelected(std::ptrdiff_t step)
{
    if (!selected_)
        return;
    const auto from = std::ptrdiff_t(*selected_);
    const std::ptrdiff_t to = from + step;
    if (to < 0 || to >= std::ptrdiff_t(rows_.size()))
        return;
    Notify().RowsAboutToBeRearranged();
    std::swap(rows_[std::size_t(from)], rows_[std::size_t(to)]);
    // Set before RowsRearranged, so an observer that asks for Selected during that call gets the
    // new index.
    selected_ = std::size_t(to);
    Notify().RowsRearranged();
    Notify().SelectionChanged();
    SuggestOutputName();
}

void SourceList::SortByColumn(int column)
{
    std::vector<const TFileInfo*> records;
    records.reserve(rows_.size());
    for (const auto& row : rows_)
        records.push_back(row.get());
    const std::vector<std::size_t> order = SortedOrder(records, column, sortOrder_);

    Notify().RowsAboutToBeRearranged();
    std::deque<std::unique_ptr<const TFileInfo>> sorted;
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // order[i] is the old index of the row that lands at i: with the order 2, 0, 1 a selection
        // of 2 becomes 0.
        if (selected_ == order[i])
            selected = i;
        // The move empties the old slot, so the order has to name each index exactly once.
        sorted.push_back(std::move(rows_[order[i]]));
    }
    rows_ = std::move(sorted);
    selected_ = selected;
    Notify().RowsRearranged();
    Notify().SelectionChanged();

    sortOrder_ = -sortOrder_;
    SuggestOutputName();
}

void SourceList::SetTotal(std::int64_t total)
{
    totalSize_ = total;
    totalLabel_ = std::string(kTotal) + " " + std::to_string(total);
    if (total == platform::kLargestSize)
        totalLabel_ += kTotalAtLeast;
    Notify().TotalChanged();
}

}  // namespace rennox::core
