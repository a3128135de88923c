/*
 * Changes the task store's tips on screen first and sends the complete list afterwards. save and
 * deleteTip copy the shown list, put the altered copy back with replaceAll and start send
 * detached, which reads the list from the store again. One PressGuard stands before both: they ask
 * it before changing the list, and send keeps it busy while the server call is out. A failed call
 * leaves the shown list alone and gives a notice; a stored delete can offer an undo, which runs
 * restoreTip.
 */
#include "tip_edit_view_model.h"

#include "controllers/reward_controller.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/console.h"
#include "support/navigator.h"
#include "support/notice_center.h"

namespace quillmere {

namespace {

NoticeStyle incompleteStyle() {
    NoticeStyle style;
    style.background = 0xFFFFE0B2; // orange 100
    style.textColor = 0xFFE65100;  // orange 900
    return style;
}

// Used for a stored delete when there is no undo centre to make the offer.
NoticeStyle deletedStyle() {
    NoticeStyle style;
    style.atBottom = true;
    style.background = 0xDD000000;
    style.textColor = 0xFFFFFFFF;
    style.durationMs = 2000;
    return style;
}

// "撤销" of a tip delete: the tip goes back to its place in the list as it is now, and the
// list is sent again.
QCoro::Task<> restoreTip(QPointer<TodoController> todos, QPointer<RewardController> rewards,
                         QPointer<NoticeCenter> notices, int position, Tip tip) {
    // The undo is pressed some time after the delete, so either controller may be gone by then.
    if (!todos || !rewards)
        co_return;
    QList<std::shared_ptr<Tip>> shown = todos->tips().items();
    // The list may have become shorter since the delete: position 4 in a list of 2 inserts at 2,
    // the end. An index beyond the size is not allowed for QList::insert.
    shown.insert(std::min<qsizetype>(position, shown.size()), std::make_shared<Tip>(std::move(tip)));
    todos->tips().replaceAll(shown);
    QList<Tip> tips;
    for (const auto &t : shown)
        tips.append(*t);
    const bool stored = co_await rewards->setTips(tips);
    if (!stored && notices)
        notices->show(TipEditViewModel::kNotSavedTitle, TipEditViewModel::kNotSavedText);
}

} // namespace

TipEditViewModel::TipEditViewModel(QObject *parent) : AppViewModel(parent) {}

TipEditViewModel::TipEditViewModel(const ScreenServices &services, QObject *parent) : TipEditViewModel(parent) { attach(services); }

void TipEditViewModel::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_rewards = s.rewards;
    m_notices = s.notices;
    m_navigator = s.navigator;
    m_undo = s.undo;
    // A binding that read `tips` before the services came got nullptr; this makes it read again.
    emit servicesChanged();
}

RecordListModelBase *TipEditViewModel::tipsModel() const { return m_todos ? m_todos->tipsModel() : nullptr; }

bool TipEditViewModel::save(int position, const QString &content, const QString &confirmation) {
    const QString text = content.trimmed();
    const QString label = confirmation.trimmed();
    if (text.isEmpty() || label.isEmpty()) {
        if (m_notices)
            m_notices->show(kIncompleteTitle, kIncompleteText, incompleteStyle());
        return false;
    }
    if (!m_todos || !acceptPress(QStringLiteral("a tip save")))
        return false;
    QList<std::shared_ptr<Tip>> tips = m_todos->tips().items();
    // A new object instead of a change to the old one: the copied list shares its tips with the
    // store, so an edit in place would alter the store's tip before replaceAll.
    auto tip = std::make_shared<Tip>(Tip{text, label});
    // With three tips, 0 to 2 replace that tip; -1 or 3 appends.
    if (position >= 0 && position < tips.size())
        tips[position] = tip;
    else
        tips.append(tip);
    m_todos->tips().replaceAll(tips);
    startDetached(send(std::nullopt));
    // True means that the change was accepted and is on its way, not that the server stored it.
    return true;
}

void TipEditViewModel::deleteTip(int position) {
    if (!m_todos)
        return;
    QList<std::shared_ptr<Tip>> tips = m_todos->tips().items();
    // The position is checked first, so a stale one ends here without a line in the console.
    if (position < 0 || position >= tips.size() || !acceptPress(QStringLiteral("a tip delete")))
        return;
    const std::shared_ptr<Tip> removed = tips.takeAt(position);
    m_todos->tips().replaceAll(tips);
    m_press.targetMoved();
    startDetached(send(Removed{position, *removed}));
}

bool TipEditViewModel::acceptPress(const QString &what) {
    if (m_press.accepts())
        return true;
    console(QStringLiteral("Ignored ") + what + QStringLiteral(": the tips are being saved"));
    return false;
}

void TipEditViewModel::setBusy(bool busy) {
    // Keeps busyChanged to real changes.
    if (m_press.busy() == busy)
        return;
    m_press.setBusy(busy);
    emit busyChanged();
}

QCoro::Task<> TipEditViewModel::send(std::optional<Removed> removed) {
    const bool isDelete = removed.has_value();
    // The screen may close during the await. What is needed afterwards is therefore copied into
    // locals, and the view model is touched only through this guard.
    const ScreenGuard self(this);
    QPointer<NoticeCenter> notices = m_notices;
    QPointer<UndoCenter> undo = m_undo;
    QPointer<TodoController> todos = m_todos;
    QPointer<RewardController> rewards = m_rewards;
    QList<Tip> tips;
    // Both callers have checked m_todos, and this part runs before the first suspension, so it
    // still holds.
    for (const auto &tip : m_todos->tips().items())
        tips.append(*tip);
    // Stays false without a reward controller, which then counts as a failed save.
    bool stored = false;
    setBusy(true);
    if (rewards)
        stored = co_await rewards->setTips(tips);
    if (self)
        self->setBusy(false);
    if (notices) {
        // A failure is told for saves and deletes alike; a stored save shows nothing. The undo
        // captures its pointers and the removed tip by value because it can outlive this view
        // model.
        if (!stored)
            notices->show(kNotSavedTitle, kNotSavedText);
        else if (isDelete && undo)
            undo->offer(kDeletedTitle, kDeletedText, [undo, todos, rewards, notices, removed = *removed] {
                if (undo)
                    undo->track(restoreTip(todos, rewards, notices, removed.position, removed.tip));
            });
        else if (isDelete)
            notices->show(kDeletedTitle, kDeletedText, deletedStyle());
    }
    // Emitted after a refused save as well; the notice above is what tells the two apart.
    if (self && !isDelete)
        emit self->saved();
}

} // namespace quillmere
