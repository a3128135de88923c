#pragma once

#include <QtGlobal>

namespace quillmere {

// The one rule of drag-to-reorder, for every list the user can rearrange (tasks, templates,
// steps): the element at `from` ends up at `to`, and the elements between shift by one into the
// gap it left. Both positions count the list as it was before the move, and `to` is where the
// element is afterwards (not a gap between rows). A position outside the list, or a move onto
// itself, changes nothing and answers false.
// `List` is anything with size() and move(from, to) in that sense: a QList, or a
// RecordListModel, which then tells its views of one row move.
template <typename List>
bool moveWithin(List &list, qsizetype from, qsizetype to) {
    const qsizetype size = list.size();
    if (from < 0 || from >= size || to < 0 || to >= size || from == to)
        return false;
    list.move(from, to);
    return true;
}

} // namespace quillmere
