#pragma once

#include "app_view_model.h"
#include "press_guard.h"
#include "reward_rules.h"
#include "support/undo_center.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class AppSettings;
class Navigator;
class NoticeCenter;
class RandomSource;
class RewardController;
class SyncStatus;
class TodoController;
class VibrationService;

// The inventory of the reward page: won rewards grouped by name, used or deleted one at a time.
class InventoryViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    // Maps with "name" and "count", in the order of each name's first appearance.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)

public:
    // The notice of a use the server did not take.
    static inline const QString kNotUsedTitle = QStringLiteral("未使用");
    static inline const QString kDeletedText = QStringLiteral("奖品已删除");

    explicit InventoryViewModel(QObject *parent = nullptr);
    explicit InventoryViewModel(const ScreenServices &services, QObject *parent = nullptr);

    QVariantList groups() const;
    int total() const { return m_total; }
    QString heading() const;

    // The cards' buttons act on the group the card showed (`name`, as the card showed it): a
    // press is ignored while another use or delete is on its way, when the card at `group` now
    // shows another group, and within a double-click interval of the cards moving (the second
    // press of a double press would land on the card that moved into the place of the first).

    // The use button: a light tap, the group's first item deleted, then "已使用" once the server
    // removed it, or "未使用" when it did not. While the server is known to be out of reach it
    // says so at once and removes nothing.
    Q_INVOKABLE void useReward(int group, const QString &name);
    Q_INVOKABLE void useReward(int group);
    // The delete button: the group's first item leaves at once; "撤销" brings it back for a few
    // seconds, after which the server deletes it.
    Q_INVOKABLE void deleteReward(int group, const QString &name);
    Q_INVOKABLE void deleteReward(int group);

signals:
    void changed();

private:
    void attach(const ScreenServices &services) override;
    void connectStore();
    void regroup();
    std::optional<qint64> firstId(int group) const;
    // The group at `group` if a press on it may act now.
    std::optional<rewardrules::InventoryGroup> pressedGroup(int group, const QString &name, const QString &what);
    QCoro::Task<> removeFirst(rewardrules::InventoryGroup group, bool used);

    QPointer<RewardController> m_rewards;
    QPointer<NoticeCenter> m_notices;
    QPointer<VibrationService> m_vibration;
    QPointer<UndoCenter> m_undo;
    QPointer<SyncStatus> m_sync;
    QList<rewardrules::InventoryGroup> m_groups;
    int m_total = 0;
    PressGuard m_press;
};

} // namespace quillmere
