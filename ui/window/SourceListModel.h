#pragma once

#include <QAbstractTableModel>
#include <QFontMetrics>

#include "core/list/SourceList.h"
#include "core/ports/SourceListObserver.h"
#include "core/ports/UserPorts.h"

namespace rennox::ui {

// The source list as the list view shows it: name, size and time columns.
// Names are shortened only when a row is drawn, so a long list costs
// nothing for the rows that are off screen.
class SourceListModel final : public QAbstractTableModel, private core::SourceListObserver {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SourceListModel)

public:
    enum Column { NameColumn, SizeColumn, TimeColumn, ColumnCount };

    SourceListModel(core::SourceList& list, const QFont& font, QObject* parent = nullptr);
    ~SourceListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The names are shortened to this many pixels from now on.
    void SetNameWidth(int width);

    // True while the list is in the middle of a change, when the view's own
    // reactions (its selection following removed rows) must not reach it.
    bool Changing() const { return changing_; }

signals:
    void selectedRowChanged();
    void totalChanged();

private:
    class FontMeasure final : public core::TextMeasure {
    public:
        explicit FontMeasure(const QFont& font) : metrics_(font) {}
        int TextWidth(std::string_view text) const override;

    private:
        QFontMetrics metrics_;
    };

    void RowsAboutToBeInserted(std::size_t first, std::size_t last) override;
    void RowsInserted() override;
    void RowsAboutToBeRemoved(std::size_t first, std::size_t last) override;
    void RowsRemoved() override;
    void RowsAboutToBeRearranged() override;
    void RowsRearranged() override;
    void SelectionChanged() override;
    void TotalChanged() override;

    core::SourceList& list_;
    FontMeasure measure_;
    int nameWidth_ = 0;
    bool changing_ = false;
};

}  // namespace rennox::ui
