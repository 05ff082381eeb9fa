#pragma once

#include <cstddef>

namespace rennox::core {

// Told about every change of a SourceList, in the begin/end pairs that item
// views need. Nothing else may change the list between a pair.
class SourceListObserver {
public:
    virtual ~SourceListObserver() = default;
    virtual void RowsAboutToBeInserted(std::size_t /*first*/, std::size_t /*last*/) {}
    virtual void RowsInserted() {}
    virtual void RowsAboutToBeRemoved(std::size_t /*first*/, std::size_t /*last*/) {}
    virtual void RowsRemoved() {}
    // The rows were rearranged (a move or a sort) without any coming or going.
    virtual void RowsAboutToBeRearranged() {}
    virtual void RowsRearranged() {}
    virtual void SelectionChanged() {}
    virtual void TotalChanged() {}
};

}  // namespace rennox::core
