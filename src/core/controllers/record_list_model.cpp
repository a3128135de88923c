/*
 * Edits by position are bounds-checked here, then handed to the concrete list's storeRecord or
 * removeRecord, which changes the rows.
 */
#include "record_list_model.h"

#include "support/console.h"

namespace quillmere {

void RecordListModelBase::refresh() {
    // An empty list has no first or last index to report, so only changed goes out.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
    emit changed();
}

// The limit is inclusive: with three rows, insertAt passes 3 and accepts 0 to 3, while replaceAt
// and removeAt pass 2; on an empty list they pass -1, which refuses every row.
bool RecordListModelBase::checkRow(const char *operation, qsizetype row, qsizetype limit) const {
    if (row >= 0 && row <= limit)
        return true;
    console(QStringLiteral("Refused to %1 at position %2 of a list of %3")
                .arg(QLatin1String(operation))
                .arg(row)
                .arg(rowCount()));
    return false;
}

bool RecordListModelBase::insertAt(int row, const QVariantMap &record) {
    return checkRow("insert", row, rowCount()) && storeRecord(row, QJsonObject::fromVariantMap(record), false);
}

bool RecordListModelBase::replaceAt(int row, const QVariantMap &record) {
    return checkRow("replace", row, rowCount() - 1) && storeRecord(row, QJsonObject::fromVariantMap(record), true);
}

bool RecordListModelBase::removeAt(int row) {
    if (!checkRow("remove", row, rowCount() - 1))
        return false;
    removeRecord(row);
    return true;
}

void refuseRecord(const char *operation, qsizetype row, const QString &why) {
    console(QStringLiteral("Refused to %1 at position %2: %3").arg(QLatin1String(operation)).arg(row).arg(why));
}

} // namespace quillmere
