/*
 * Presents the source list to a Qt view and passes the list's notices on as model signals. Cells
 * are read from the list on request, so no copy of the rows is kept here. Each change of rows
 * comes as a pair of calls, before and after, and `changing_` stays set between them; the main
 * window checks it before it takes a selection from the view.
 */
#include "ui/window/SourceListModel.h"

#include "ui/text/PathText.h"
#include "ui/text/Texts.h"

namespace rennox::ui {

int SourceListModel::FontMeasure::TextWidth(std::string_view text) const
{
    return metrics_.horizontalAdvance(ShownText(text));
}

SourceListModel::SourceListModel(core::SourceList& list, const QFont& font, QObject* parent)
    : QAbstractTableModel(parent), list_(list), measure_(font)
{
    list_.SetObserver(this);
}

// The list is told to forget this observer, so it must outlive the model.
SourceListModel::~SourceListModel() { list_.SetObserver(nullptr); }

// Rows have no children: a valid parent gets 0, which keeps a tree view flat.
int SourceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(list_.RowCount()); }

int SourceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SourceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= list_.RowCount())
        return {};
    const auto row = std::size_t(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case NameColumn:
            return ShownText(list_.Caption(row, nameWidth_, measure_));
        case SizeColumn:
            return ShownText(list_.SizeText(row));
        case TimeColumn:
            return ShownText(list_.Row(row).FileDateText);
        default:
            return {};
        }
    }
    // Assistive tools get the whole name, however short the caption is cut for the column.
    if (role == Qt::AccessibleTextRole && index.column() == NameColumn)
        return ShownText(list_.Row(row).FileName);
    if (role == Qt::TextAlignmentRole && index.column() == SizeColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant SourceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case NameColumn:
            return QString::fromUtf8(kNameHeader);
        case SizeColumn:
            return QString::fromUtf8(kSizeHeader);
        case TimeColumn:
            return QString::fromUtf8(kTimeHeader);
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section == SizeColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void SourceListModel::SetNameWidth(int width)
{
    nameWidth_ = width;
    // An empty list has no cell to report: the last row would be -1.
    if (list_.RowCount() > 0)
        emit dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn), {Qt::DisplayRole});
}

void SourceListModel::RowsAboutToBeInserted(std::size_t first, std::size_t last)
{
    changing_ = true;
    beginInsertRows({}, int(first), int(last));
}

void SourceListModel::RowsInserted()
{
    endInsertRows();
    changing_ = false;
}

void SourceListModel::RowsAboutToBeRemoved(std::size_t first, std::size_t last)
{
    // Set before Qt hears of the removal, because the selection model may already react inside
    // beginRemoveRows.
    changing_ = true;
    beginRemoveRows({}, int(first), int(last));
}

void SourceListModel::RowsRemoved()
{
    endRemoveRows();
    // Cleared only after Qt has finished, so that reactions to the end of the removal are still
    // ignored.
    changing_ = false;
}

void SourceListModel::RowsAboutToBeRearranged()
{
    changing_ = true;
    emit layoutAboutToBeChanged();
}

void SourceListModel::RowsRearranged()
{
    // The list does not say where each row went; the selection, the only
    // index the view keeps, is set again by the selection change that
    // follows every rearrangement.
    const QModelIndexList kept = persistentIndexList();
    // Both lists must be of equal length; each old index is exchanged for an invalid one, so none
    // is left pointing at a row that now holds another file.
    changePersistentIndexList(kept, QModelIndexList(kept.size()));
    emit layoutChanged();
    changing_ = false;
}

void SourceListModel::SelectionChanged() { emit selectedRowChanged(); }

void SourceListModel::TotalChanged() { emit totalChanged(); }

}  // namespace rennox::ui
