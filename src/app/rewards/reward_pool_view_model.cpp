#include "reward_pool_view_model.h"

#include "controllers/reward_controller.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/notice_center.h"

namespace quillmere {

RewardPoolViewModel::RewardPoolViewModel(QObject *parent) : AppViewModel(parent) {}

RewardPoolViewModel::RewardPoolViewModel(const ScreenServices &services, QObject *parent) : RewardPoolViewModel(parent) { attach(services); }

void RewardPoolViewModel::attach(const ScreenServices &s) {
    m_rewards = s.rewards;
    m_notices = s.notices;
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
    rewards.removeAt(row);
    startDetached(save(rewards, false));
}

QCoro::Task<> RewardPoolViewModel::save(QStringList rewards, bool isAdd) {
    const ScreenGuard self(this);
    QPointer<NoticeCenter> notices = m_notices;
    setSaving(true);
    const bool stored = co_await m_rewards->createOrUpdateRewardPool(rewards);
    if (!stored && isAdd && notices)
        notices->show(kNotSavedTitle, kNotSavedText);
    if (!self)
        co_return;
    setSaving(false);
    if (stored && isAdd)
        emit added();
}

} // namespace quillmere
