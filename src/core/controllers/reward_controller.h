#pragma once

#include "models/reward.h"
#include "models/tip.h"
#include "record_list_model.h"
#include "stores.h"

#include <QCoroTask>
#include <QObject>

namespace quillmere {

class AuthController;
using RewardItemListModel = RecordListModel<RewardItem>;

// The store of won rewards and the reward pool; it also carries the point and tip requests.
class RewardController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillmere::RecordListModelBase *rewardItems READ rewardItemsModel CONSTANT)
    Q_PROPERTY(bool hasRewardPool READ hasRewardPool NOTIFY rewardPoolChanged)
    Q_PROPERTY(QStringList poolRewards READ poolRewards NOTIFY rewardPoolChanged)

public:
    RewardController(Services services, const Stores &peers, QObject *parent = nullptr);

    RewardItemListModel &rewardItems() { return *m_rewardItems; }
    RecordListModelBase *rewardItemsModel() const { return m_rewardItems; }
    const std::optional<RewardPool> &rewardPool() const { return m_rewardPool; }
    void setRewardPool(std::optional<RewardPool> pool);
    bool hasRewardPool() const { return m_rewardPool.has_value(); }
    QStringList poolRewards() const { return m_rewardPool ? m_rewardPool->rewards : QStringList(); }

    // The new balance, or none when the request failed (logged).
    QCoro::Task<std::optional<qint64>> addPoints(qint64 points);
    // Reports the new balance (balanceReturned) for the task store, which owns it; every failure
    // is logged and passed on to the caller.
    QCoro::Task<qint64> deductPoints(qint64 points);
    // True once the server stored the item (and it was appended); failures are logged.
    QCoro::Task<bool> createRewardItem(QString name);
    QCoro::Task<bool> deleteRewardItem(qint64 id);
    // A delete that can still be taken back, as the task store's hideTodo: hidden at once,
    // shown again in its row, or deleted on the server (a failure shows it again).
    bool hideRewardItem(qint64 id);
    bool showHiddenRewardItem(qint64 id);
    QCoro::Task<bool> deleteHiddenRewardItem(qint64 id);
    // True once the server took the pool (and it became rewardPool); failures are logged.
    QCoro::Task<bool> createOrUpdateRewardPool(QStringList rewards);
    QCoro::Task<bool> setTips(QList<Tip> tips);

signals:
    void rewardPoolChanged();
    // The balance the server returned for a deduction of the session that asked for it.
    void balanceReturned(qint64 balance);

private:
    Services m_services;
    const Stores &m_peers;
    RewardItemListModel *m_rewardItems;
    std::optional<RewardPool> m_rewardPool;
};

} // namespace quillmere
