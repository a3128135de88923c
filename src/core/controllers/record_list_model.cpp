#include "record_list_model.h"

namespace quillmere {

void RecordListModelBase::refresh() {
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
    emit changed();
}

} // namespace quillmere
