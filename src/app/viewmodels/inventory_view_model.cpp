/*
 * Presents the reward store's items as named groups with counts and removes one item of a group at
 * a time. The store's `changed` signal leads to regroup, which rebuilds the groups and the total
 * and tells QML. useReward and deleteReward only ask the store to delete an id; the groups follow
 * when the store reports its change.
 */
#include "inventory_view_model.h"

#include "app_services.h"
#include "controllers/reward_controller.h"
#include "feedback/sound_service.h"
#include "support/notice_center.h"

namespace quillmere {

namespace {

// A light white card, slightly see-through.
const NoticeStyle kUsedNotice{false, 0xE6FFFFFF, 0xDD000000, 3000};

// The parameters are held by value because the task can outlive the view model, and the group with
// this name may be gone once its last item is deleted. Each pointer is checked just before use,
// the notice centre after the await.
QCoro::Task<> useAndAnnounce(QPointer<RewardController> rewards, QPointer<NoticeCenter> notices, qint64 id,
                             QString name) {
    if (rewards)
        co_await rewards->deleteRewardItem(id);
    if (notices)
        notices->show(QStringLiteral("已使用"), QStringLiteral("享受你的 \"") + name + QStringLiteral("\" 吧！"),
                      kUsedNotice);
}

} // namespace

RewardScreenServices RewardScreenServices::of(AppServices &app) {
    // Filled by position, so the order must stay that of the fields in RewardScreenServices.
    return {app.rewards(), app.todos(), app.notices(), app.settings(), app.navigator(), app.random(), app.vibration()};
}

InventoryViewModel::InventoryViewModel(QObject *parent) : AppViewModel(parent) {}

InventoryViewModel::InventoryViewModel(const RewardScreenServices &services, QObject *parent)
    : AppViewModel(parent), m_rewards(services.rewards), m_notices(services.notices),
      m_vibration(services.vibration) {
    connectStore();
}

void InventoryViewModel::attach(AppServices &app) {
    const auto services = RewardScreenServices::of(app);
    m_rewards = services.rewards;
    m_notices = services.notices;
    m_vibration = services.vibration;
    connectStore();
}

void InventoryViewModel::connectStore() {
    if (!m_rewards)
        return;
    // regroup uses m_rewards unchecked: it is reached from here, after the check, or from a signal
    // of that store's own model.
    connect(m_rewards->rewardItemsModel(), &RecordListModelBase::changed, this, &InventoryViewModel::regroup);
    // Items loaded before the connection was made would give no signal, so the first grouping is
    // done directly.
    regroup();
}

void InventoryViewModel::regroup() {
    const auto &items = m_rewards->rewardItems().items();
    m_groups = rewardrules::groupInventory(items);
    // Counts items, not groups: two names with 3 and 1 items give 4.
    m_total = int(items.size());
    emit changed();
}

QVariantList InventoryViewModel::groups() const {
    QVariantList out;
    for (const auto &group : m_groups)
        out << QVariantMap{{QStringLiteral("name"), group.name}, {QStringLiteral("count"), group.ids.size()}};
    return out;
}

QString InventoryViewModel::heading() const {
    return QStringLiteral("MY INVENTORY (") + QString::number(m_total) + QLatin1Char(')');
}

std::optional<qint64> InventoryViewModel::firstId(int group) const {
    // QML may pass an index from before the last regroup, so the range is checked as well as the
    // ids.
    if (group < 0 || group >= m_groups.size() || m_groups.at(group).ids.isEmpty())
        return std::nullopt;
    return m_groups.at(group).ids.first();
}

void InventoryViewModel::useReward(int group) {
    if (group < 0 || group >= m_groups.size())
        return;
    // The tap comes before the id is looked up, so the press is felt even when there is nothing to
    // remove.
    if (m_vibration)
        m_vibration->tap();
    const std::optional<qint64> id = firstId(group);
    if (!id)
        return; // an item the server never numbered cannot be removed
    startDetached(useAndAnnounce(m_rewards, m_notices, *id, m_groups.at(group).name));
}

void InventoryViewModel::deleteReward(int group) {
    // The id is copied out of the group, so a regroup during the delete cannot affect it.
    if (const std::optional<qint64> id = firstId(group); id && m_rewards)
        startDetached(m_rewards->deleteRewardItem(*id));
}

} // namespace quillmere
