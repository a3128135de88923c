#pragma once

#include "app_view_model.h"
#include "reward_rules.h"

#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class AppSettings;
class Navigator;
class NoticeCenter;
class RandomSource;
class RewardController;
class TodoController;
class VibrationService;

// What the reward screens work with; tests fill it by hand, QML screens take it from the root.
struct RewardScreenServices {
    RewardController *rewards = nullptr;
    TodoController *todos = nullptr;
    NoticeCenter *notices = nullptr;
    AppSettings *settings = nullptr;
    Navigator *navigator = nullptr;
    RandomSource *random = nullptr;
    VibrationService *vibration = nullptr;

    static RewardScreenServices of(AppServices &app);
};

// The inventory of the reward page: won rewards grouped by name, used or deleted one at a time.
class InventoryViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    // Maps with "name" and "count", in the order of each name's first appearance.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)

public:
    explicit InventoryViewModel(QObject *parent = nullptr);
    explicit InventoryViewModel(const RewardScreenServices &services, QObject *parent = nullptr);

    QVariantList groups() const;
    int total() const { return m_total; }
    QString heading() const;

    // The use button: a light tap, the group's first item deleted, then "已使用" whatever the
    // server answered.
    Q_INVOKABLE void useReward(int group);
    // The delete button: the group's first item, without a notice.
    Q_INVOKABLE void deleteReward(int group);

signals:
    void changed();

private:
    void attach(AppServices &app) override;
    void connectStore();
    void regroup();
    std::optional<qint64> firstId(int group) const;

    QPointer<RewardController> m_rewards;
    QPointer<NoticeCenter> m_notices;
    QPointer<VibrationService> m_vibration;
    QList<rewardrules::InventoryGroup> m_groups;
    int m_total = 0;
};

} // namespace quillmere
