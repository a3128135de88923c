#include "reward_pool_view_model.h"

#include "app_services.h"
#include "controllers/reward_controller.h"
#include "support/notice_center.h"

namespace quillmere {

RewardPoolViewModel::RewardPoolViewModel(QObject *parent) : AppViewModel(parent) {}

RewardPoolViewModel::RewardPoolViewModel(const RewardScreenServices &services, QObject *parent)
    : AppViewModel(parent), m_rewards(services.rewards), m_notices(services.notices) {
    connectStore();
}

void RewardPoolViewModel::attach(AppServices &app) {
    const auto services = RewardScreenServices::of(app);
    m_rewards = services.rewards;
    m_notices = services.notices;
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
    QPointer<RewardPoolViewModel> self(this);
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
