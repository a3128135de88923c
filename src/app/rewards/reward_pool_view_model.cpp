/*
 * Edits the reward pool by sending the store a complete new list for each change. add and
 * removeLine build that list from the store's current lines and pass it to save, which keeps
 * m_saving set until the answer arrives. This class holds no rows of its own: the store's
 * rewardPoolChanged is forwarded as linesChanged, and lines() reads the pool afresh.
 */
#include "reward_pool_view_model.h"

#include "controllers/reward_controller.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/notice_center.h"

namespace quillmere {

namespace {

// "撤销" of a removed line: back in its place in the pool as it is now.
QCoro::Task<> restoreLine(QPointer<RewardController> rewards, QPointer<NoticeCenter> notices, int row, QString line) {
    if (!rewards)
        co_return;
    // Read now rather than when the line was removed, so that edits made in between are kept.
    QStringList pool = rewards->poolRewards();
    // The pool may have shrunk since: a line from row 4 goes to index 2, the end, when only two
    // lines are left.
    pool.insert(std::min<qsizetype>(row, pool.size()), line);
    const bool stored = co_await rewards->createOrUpdateRewardPool(pool);
    if (!stored && notices)
        notices->show(RewardPoolViewModel::kNotSavedTitle, RewardPoolViewModel::kNotSavedText);
}

} // namespace

RewardPoolViewModel::RewardPoolViewModel(QObject *parent) : AppViewModel(parent) {}

RewardPoolViewModel::RewardPoolViewModel(const ScreenServices &services, QObject *parent) : RewardPoolViewModel(parent) { attach(services); }

void RewardPoolViewModel::attach(const ScreenServices &s) {
    m_rewards = s.rewards;
    m_notices = s.notices;
    m_undo = s.undo;
    connectStore();
}

void RewardPoolViewModel::connectStore() {
    if (m_rewards)
        connect(m_rewards, &RewardController::rewardPoolChanged, this, &RewardPoolViewModel::linesChanged);
}

QStringList RewardPoolViewModel::lines() const { return m_rewards ? m_rewards->poolRewards() : QStringList(); }

void RewardPoolViewModel::setSaving(bool saving) {
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

bool RewardPoolViewModel::add(const QString &text) {
    const QStringList added = rewardrules::linesToAdd(text);
    if (added.isEmpty() || m_saving || !m_rewards)
        return false;
    startDetached(save(lines() + added, true));
    return true;
}

void RewardPoolViewModel::removeLine(int row) {
    QStringList rewards = lines();
    if (row < 0 || row >= rewards.size() || m_saving || !m_rewards)
        return;
    // Removing row 1 of A, B, C sends A, C and keeps row 1 with "B" for the undo.
    const QString line = rewards.takeAt(row);
    startDetached(save(rewards, false, Removed{row, line}));
}

QCoro::Task<> RewardPoolViewModel::save(QStringList rewards, bool isAdd, std::optional<Removed> removed) {
    const ScreenGuard self(this);
    // These copies serve the notice and the undo offer below, both of which still work when the
    // screen has closed during the wait.
    QPointer<NoticeCenter> notices = m_notices;
    QPointer<UndoCenter> undo = m_undo;
    QPointer<RewardController> store = m_rewards;
    setSaving(true);
    // Both callers have checked m_rewards, and the task reaches this call without suspending.
    const bool stored = co_await m_rewards->createOrUpdateRewardPool(rewards);
    if (!stored && isAdd && notices)
        notices->show(kNotSavedTitle, kNotSavedText);
    // Offered only after the store took the shorter pool; before that there is nothing to bring
    // back.
    if (stored && removed && undo)
        undo->offer(UndoCenter::kDeletedTitle, kDeletedText, [undo, store, notices, removed = *removed] {
            if (undo)
                undo->track(restoreLine(store, notices, removed.row, removed.line));
        });
    if (!self)
        co_return;
    // Cleared before added is emitted, so a handler can send another edit straight away.
    setSaving(false);
    if (stored && isAdd)
        emit added();
}

} // namespace quillmere
