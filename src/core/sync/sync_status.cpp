/*
 * Holds the offline flag, the pending count and the refused changes, and signals screens only when
 * a value really changes. The mark text is derived from the first two, so both setters compare it
 * before and after.
 */
#include "sync_status.h"

namespace quillmere {

SyncStatus::SyncStatus(QObject *parent)
    : QObject(parent),
      m_refused(new RefusedChangeListModel(
          {
              {"refusedId", [](const RefusedChange &c) { return c.id ? QVariant(*c.id) : QVariant(); }},
              {"text", [](const RefusedChange &c) { return QVariant(c.text); }},
              {"reason", [](const RefusedChange &c) { return QVariant(c.reason); }},
              {"time", [](const RefusedChange &c) { return QVariant(c.time); }},
          },
          this)) {}

// Online with 3 waiting still shows the mark with 3; offline with none waiting shows it with 0.
QString SyncStatus::markText() const {
    if (!m_offline && m_pendingCount == 0)
        return {};
    return QStringLiteral("离线 · %1 项待同步").arg(m_pendingCount);
}

void SyncStatus::setOffline(bool value) {
    if (m_offline == value)
        return;
    // Taken before the assignment: going offline with 3 already waiting leaves the text unchanged,
    // so only offlineChanged is emitted.
    const QString before = markText();
    m_offline = value;
    emit offlineChanged();
    if (markText() != before)
        emit markTextChanged();
}

void SyncStatus::setPendingCount(int count) {
    if (m_pendingCount == count)
        return;
    const QString before = markText();
    m_pendingCount = count;
    emit pendingCountChanged();
    if (markText() != before)
        emit markTextChanged();
}

void SyncStatus::addRefused(RefusedChange change) {
    // Replaces any id the caller set, so dismissRefused matches one entry.
    change.id = m_nextRefusedId++;
    m_refused->append({std::make_shared<RefusedChange>(std::move(change))});
}

void SyncStatus::dismissRefused(qint64 id) {
    m_refused->removeWhere([id](const RefusedChange &c) { return c.id == id; });
}

void SyncStatus::clearRefused() { m_refused->clear(); }

void SyncStatus::retryNow() { emit retryRequested(); }

} // namespace quillmere
