#include "undo_center.h"

#include "controllers/services.h"

#include <QEventLoop>

#include <algorithm>

#include <utility>

namespace quillmere {

namespace {

// Dark and at the bottom, out of the way of the screen's own title and notices; nearly opaque,
// so the navigation bar under it does not show through its text.
NoticeStyle undoStyle(int durationMs) {
    NoticeStyle style;
    style.atBottom = true;
    style.background = 0xF2000000;
    style.textColor = 0xFFFFFFFF;
    style.durationMs = durationMs;
    return style;
}

} // namespace

UndoCenter::UndoCenter(NoticeCenter *notices, QObject *parent) : QObject(parent), m_notices(notices) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { startDetached(commitPending()); });
    if (m_notices)
        connect(m_notices, &NoticeCenter::changed, this, &UndoCenter::onNoticeChanged);
}

UndoCenter::~UndoCenter() {
    // Its notice no longer offers anything; the record stays on the server.
    const std::optional<Entry> entry = std::exchange(m_entry, std::nullopt);
    if (entry && m_notices && m_notices->showing() && m_notices->serial() == entry->serial)
        m_notices->dismiss();
}

void UndoCenter::setDelay(int ms) { m_delayMs = std::max(0, ms); }

std::optional<UndoCenter::Entry> UndoCenter::takeEntry() {
    m_timer.stop();
    std::optional<Entry> entry = std::exchange(m_entry, std::nullopt);
    if (entry) {
        if (m_notices && m_notices->showing() && m_notices->serial() == entry->serial)
            m_notices->dismiss(); // no entry now: closing it commits nothing more
        emit pendingChanged();
    }
    return entry;
}

void UndoCenter::offer(const QString &title, const QString &text, std::function<void()> restore, Commit commit) {
    if (std::optional<Entry> before = takeEntry(); before && before->commit)
        startDetached(run(std::move(before->commit)));
    if (!m_notices) {
        // Nowhere to offer it: the delete is final at once.
        if (commit)
            startDetached(run(std::move(commit)));
        return;
    }
    m_notices->showWithAction(title, text, undoStyle(m_delayMs), kActionText, [self = QPointer<UndoCenter>(this)] {
        if (self)
            self->undo();
    });
    m_entry = Entry{m_notices->serial(), std::move(restore), std::move(commit)};
    m_timer.start(m_delayMs);
    emit pendingChanged();
}

bool UndoCenter::undo() {
    std::optional<Entry> entry = takeEntry();
    if (!entry)
        return false;
    if (entry->restore)
        entry->restore();
    return true;
}

void UndoCenter::onNoticeChanged() {
    // Our notice was replaced or closed without "撤销": the delete is final.
    if (m_entry && (!m_notices->showing() || m_notices->serial() != m_entry->serial))
        startDetached(commitPending());
}

QCoro::Task<> UndoCenter::commitPending() {
    std::optional<Entry> entry = takeEntry();
    if (entry && entry->commit)
        co_await run(std::move(entry->commit));
}

QCoro::Task<> UndoCenter::run(Commit commit) { co_await runTracked(commit()); }

void UndoCenter::track(QCoro::Task<> work) { startDetached(runTracked(std::move(work))); }

QCoro::Task<> UndoCenter::runTracked(QCoro::Task<> work) {
    const QPointer<UndoCenter> self(this);
    ++m_inFlight;
    co_await std::move(work);
    if (self && --self->m_inFlight == 0)
        emit self->idle();
}

bool UndoCenter::settle(int limitMs) {
    startDetached(commitPending());
    if (m_inFlight == 0)
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &UndoCenter::idle, &loop, &QEventLoop::quit);
    limit.start(limitMs);
    loop.exec();
    return m_inFlight == 0;
}

} // namespace quillmere
