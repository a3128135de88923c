/*
 * Shows the reward store's items as one card per name and takes them out one at a time, as used or
 * as deleted. The store's list is the source: a change in it runs regroup, which rebuilds m_groups
 * and m_total, tells m_press when cards have moved, and emits changed. A press first passes
 * pressedGroup, which compares the card with the name it showed. A use then goes through
 * removeFirst to the server, while a delete normally hides the item and leaves the server call to
 * the undo offer.
 */
#include "inventory_view_model.h"

#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "feedback/sound_service.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/console.h"
#include "support/notice_center.h"
#include "sync/sync_status.h"

namespace quillmere {

namespace {

// A light white card, slightly see-through.
const NoticeStyle kUsedNotice{false, 0xE6FFFFFF, 0xDD000000, 3000};

// A free coroutine keeps its arguments in its own frame. Written as a coroutine lambda, it would
// read its captures from a closure that may be gone after the first suspension.
QCoro::Task<> deleteHidden(QPointer<RewardController> rewards, qint64 id) {
    if (rewards)
        co_await rewards->deleteHiddenRewardItem(id);
}

} // namespace

InventoryViewModel::InventoryViewModel(QObject *parent) : AppViewModel(parent) {}

InventoryViewModel::InventoryViewModel(const ScreenServices &services, QObject *parent) : InventoryViewModel(parent) { attach(services); }

void InventoryViewModel::attach(const ScreenServices &s) {
    m_rewards = s.rewards;
    m_notices = s.notices;
    m_vibration = s.vibration;
    m_undo = s.undo;
    m_sync = s.sync;
    connectStore();
}

void InventoryViewModel::connectStore() {
    if (!m_rewards)
        return;
    connect(m_rewards->rewardItemsModel(), &RecordListModelBase::changed, this, &InventoryViewModel::regroup);
    // The store may already hold items, and no change signal would announce those.
    regroup();
}

void InventoryViewModel::regroup() {
    // m_rewards is used unchecked: regroup is called after connectStore has checked it, or by a
    // signal of the store's own model.
    const auto &items = m_rewards->rewardItems().items();
    QList<rewardrules::InventoryGroup> groups = rewardrules::groupInventory(items);
    // A card shows its group's name and count: either changing under the pointer moves the card.
    QStringList before, after;
    // The line feed keeps name and count apart: without it, "A1" with 2 items and "A" with 12
    // would both read "A12" and a change between them would go unnoticed.
    for (const auto &g : std::as_const(m_groups))
        before << g.name + QLatin1Char('\n') + QString::number(g.ids.size());
    for (const auto &g : std::as_const(groups))
        after << g.name + QLatin1Char('\n') + QString::number(g.ids.size());
    // Told before changed is emitted, so the guard already knows of the move when the cards are
    // laid out again.
    if (PressGuard::shifted(before, after))
        m_press.targetMoved();
    m_groups = std::move(groups);
    // Counts items, not cards: three items under two names give a total of 3.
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
    if (group < 0 || group >= m_groups.size() || m_groups.at(group).ids.isEmpty())
        return std::nullopt;
    return m_groups.at(group).ids.first();
}

std::optional<rewardrules::InventoryGroup> InventoryViewModel::pressedGroup(int group, const QString &name,
                                                                          const QString &what) {
    // The index alone is not enough: when group 0 runs out, the old group 1 takes its place, and a
    // late press on 0 would hit the wrong reward.
    if (group < 0 || group >= m_groups.size() || m_groups.at(group).name != name) {
        console(QStringLiteral("Ignored ") + what + QStringLiteral(": the card shows another reward now"));
        return std::nullopt;
    }
    if (!m_press.accepts()) {
        console(QStringLiteral("Ignored ") + what + QStringLiteral(": the inventory is changing"));
        return std::nullopt;
    }
    if (m_groups.at(group).ids.isEmpty() || !m_groups.at(group).ids.first())
        return std::nullopt; // an item the server never numbered cannot be removed
    // A copy, because regroup can replace m_groups while the caller's work is still under way.
    return m_groups.at(group);
}

void InventoryViewModel::useReward(int group, const QString &name) {
    const auto pressed = pressedGroup(group, name, QStringLiteral("a use"));
    if (!pressed)
        return;
    // A use is the server's to record; it does not wait in the outbox.
    if (m_sync && m_sync->offline()) {
        if (m_notices)
            m_notices->show(TodoController::kNetworkTitle, SyncStatus::kNeedsServerText);
        m_sync->retryNow(); // so that the next press finds the server if it is back
        return;
    }
    // Comes after the checks, so a refused or offline press gives no tap.
    if (m_vibration)
        m_vibration->tap();
    startDetached(removeFirst(*pressed, true));
}

// Takes the name from the current groups, so the name check cannot fail here; only the checks on
// the press guard and the item's number still apply.
void InventoryViewModel::useReward(int group) {
    if (group >= 0 && group < m_groups.size())
        useReward(group, m_groups.at(group).name);
}

void InventoryViewModel::deleteReward(int group, const QString &name) {
    const auto pressed = pressedGroup(group, name, QStringLiteral("a delete"));
    if (!pressed)
        return;
    // pressedGroup has ruled out an empty group and a missing number, so both accesses hold.
    const qint64 id = *pressed->ids.first();
    // The undo centre is tested first: without it nothing may be hidden, as no offer would exist
    // to show the item again or delete it. If the item cannot be hidden either, it is deleted
    // directly.
    if (!m_undo || !m_rewards->hideRewardItem(id)) {
        startDetached(removeFirst(*pressed, false));
        return;
    }
    // The callbacks hold the store and the id but not this view model, since the offer can outlast
    // the screen.
    const QPointer<RewardController> rewards = m_rewards;
    m_undo->offer(
        UndoCenter::kDeletedTitle, kDeletedText,
        [rewards, id] {
            if (rewards)
                rewards->showHiddenRewardItem(id);
        },
        [rewards, id] { return deleteHidden(rewards, id); });
}

void InventoryViewModel::deleteReward(int group) {
    if (group >= 0 && group < m_groups.size())
        deleteReward(group, m_groups.at(group).name);
}

// Takes the group by value, so its name and ids stay valid across the wait whatever regroup does
// to m_groups.
QCoro::Task<> InventoryViewModel::removeFirst(rewardrules::InventoryGroup group, bool used) {
    const ScreenGuard self(this);
    QPointer<RewardController> rewards = m_rewards;
    QPointer<NoticeCenter> notices = m_notices;
    // Set before the request, so pressedGroup turns away further presses until the answer is in.
    m_press.setBusy(true);
    // Without a store no request is made and the result counts as not removed.
    const bool removed = rewards && co_await rewards->deleteRewardItem(*group.ids.first());
    if (self)
        self->m_press.setBusy(false);
    // A delete ends here without a notice; only a use reports its outcome, and it does so even
    // after the screen has closed.
    if (!used || !notices)
        co_return;
    if (removed)
        notices->show(QStringLiteral("已使用"), QStringLiteral("享受你的 \"") + group.name + QStringLiteral("\" 吧！"),
                      kUsedNotice);
    else
        notices->show(kNotUsedTitle, QStringLiteral("\"") + group.name + QStringLiteral("\" 没有使用，请稍后重试"));
}

} // namespace quillmere
