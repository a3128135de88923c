/*
 * Shows SyncStatus's list of refused changes and sends removals back to it, keeping no copy of its
 * own. Each action looks its change up by id when pressed, so one that has left the list meanwhile
 * is simply not found. Rows leaving the list are reported to m_press, which remove() asks before
 * it acts.
 */
#include "refused_changes_view_model.h"

#include "support/console.h"
#include "support/notice_center.h"
#include "sync/sync_status.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillmere {

RefusedChangesViewModel::RefusedChangesViewModel(QObject *parent) : AppViewModel(parent) {}

RefusedChangesViewModel::RefusedChangesViewModel(const ScreenServices &services, QObject *parent)
    : RefusedChangesViewModel(parent) {
    attach(services);
}

void RefusedChangesViewModel::attach(const ScreenServices &s) {
    m_sync = s.sync;
    m_notices = s.notices;
    // Listening to the model covers rows that leave for whatever reason, not only through a press
    // on this screen.
    if (m_sync)
        connect(m_sync->refusedModel(), &QAbstractItemModel::rowsRemoved, this,
                [this] { m_press.targetMoved(); });
}

RecordListModelBase *RefusedChangesViewModel::changes() const {
    return m_sync ? m_sync->refusedModel() : nullptr;
}

RefusedChangeListModel::Ptr RefusedChangesViewModel::find(qint64 id) const {
    return m_sync ? m_sync->refused().findById(id) : nullptr;
}

QString RefusedChangesViewModel::timeText(qint64 id) const {
    const auto change = find(id);
    if (!change || !change->time.isValid())
        return {};
    // A change made at 10:00 UTC reads 18:00 for a user at UTC+8.
    return change->time.toLocalTime().toString(kTimeFormat);
}

void RefusedChangesViewModel::copy(qint64 id) {
    const auto change = find(id);
    if (!change)
        return;
    QGuiApplication::clipboard()->setText(change->text);
    if (m_notices)
        m_notices->show(kCopiedTitle, change->text);
}

void RefusedChangesViewModel::remove(qint64 id) {
    if (!m_sync)
        return;
    if (!m_press.settled()) {
        console(QStringLiteral("Ignored a removal: the refused changes have just moved"));
        return;
    }
    m_sync->dismissRefused(id);
}

// Needs no check of m_press: the outcome does not depend on which card lies under the pointer.
void RefusedChangesViewModel::removeAll() {
    if (m_sync)
        m_sync->clearRefused();
}

} // namespace quillmere
