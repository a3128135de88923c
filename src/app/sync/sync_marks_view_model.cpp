/*
 * Works out both mark texts from SyncStatus each time they are read and stores neither, so one
 * shared signal is enough to have QML read them again. Presses go the other way, to SyncStatus for
 * a retry or to the navigator for the list.
 */
#include "sync_marks_view_model.h"

#include "support/navigator.h"
#include "support/screens.h"
#include "sync/sync_status.h"

namespace quillmere {

SyncMarksViewModel::SyncMarksViewModel(QObject *parent) : AppViewModel(parent) {}

SyncMarksViewModel::SyncMarksViewModel(const ScreenServices &services, QObject *parent)
    : SyncMarksViewModel(parent) {
    attach(services);
}

void SyncMarksViewModel::attach(const ScreenServices &s) {
    m_sync = s.sync;
    m_navigator = s.navigator;
    // The navigator is already stored, so openRefused() works without a SyncStatus.
    if (!m_sync)
        return;
    connect(m_sync, &SyncStatus::markTextChanged, this, &SyncMarksViewModel::changed);
    // The refused text depends only on the row count, so a new count is what makes it stale.
    connect(m_sync->refusedModel(), &RecordListModelBase::countChanged, this, &SyncMarksViewModel::changed);
}

QString SyncMarksViewModel::pendingText() const {
    return m_sync ? m_sync->markText() : QString();
}

QString SyncMarksViewModel::refusedText() const {
    const int count = m_sync ? m_sync->refusedModel()->rowCount() : 0;
    return count > 0 ? QString::number(count) + QStringLiteral(" 项更改未能同步") : QString();
}

void SyncMarksViewModel::retry() {
    if (m_sync)
        m_sync->retryNow();
}

void SyncMarksViewModel::openRefused() {
    // One entry however often it is pressed: a second press lands on the screen already open.
    if (m_navigator && m_navigator->top() != Screens::RefusedChangesView)
        m_navigator->push(Screens::RefusedChangesView);
}

} // namespace quillmere
