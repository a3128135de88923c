#include "reward_controller.h"

#include "auth_controller.h"
#include "protocol/task_server_client.h"
#include "support/app_error.h"
#include "support/console.h"
#include "support/notice_center.h"
#include "todo_controller.h"

namespace quillmere {

RewardController::RewardController(Services services, const Stores &peers, QObject *parent)
    : QObject(parent), m_services(services), m_peers(peers),
      m_rewardItems(new RewardItemListModel(
          {
              {"rewardId", [](const RewardItem &r) { return optionalVariant(r.id); }},
              {"name", [](const RewardItem &r) { return optionalVariant(r.name); }},
              {"level", [](const RewardItem &r) { return optionalVariant(r.level); }},
          },
          this)) {}

void RewardController::setRewardPool(std::optional<RewardPool> pool) {
    m_rewardPool = std::move(pool);
    emit rewardPoolChanged();
}

QCoro::Task<std::optional<qint64>> RewardController::addPoints(qint64 points) {
    try {
        co_return co_await m_services.server->addPoints(points);
    } catch (const AppError &error) {
        console(QStringLiteral("Error adding points: ") + error.toString());
    }
    co_return std::nullopt;
}

QCoro::Task<qint64> RewardController::deductPoints(qint64 points) {
    const SessionTicket ticket(m_peers.auth);
    try {
        const qint64 balance = co_await m_services.server->deductPoints(points);
        if (!ticket.current())
            co_return balance;
        emit balanceReturned(balance);
        co_return balance;
    } catch (const AppError &error) {
        console(QStringLiteral("Error deducting points: ") + error.toString());
        throw;
    }
}

QCoro::Task<bool> RewardController::createRewardItem(QString name) {
    const SessionTicket ticket(m_peers.auth);
    try {
        const RewardItem item = co_await m_services.server->createRewardItem(name);
        if (!ticket.current())
            co_return false;
        m_rewardItems->append({std::make_shared<RewardItem>(item)});
        co_return true;
    } catch (const AppError &error) {
        console(QStringLiteral("Error creating reward item: ") + error.toString());
    }
    co_return false;
}

QCoro::Task<bool> RewardController::deleteRewardItem(qint64 id) {
    const SessionTicket ticket(m_peers.auth);
    try {
        co_await m_services.server->deleteRewardItem(id);
        if (!ticket.current())
            co_return false;
        m_rewardItems->removeWhere([id](const RewardItem &r) { return r.id == id; });
        co_return true;
    } catch (const AppError &error) {
        console(QStringLiteral("Error deleting reward item: ") + error.toString());
    }
    co_return false;
}

bool RewardController::hideRewardItem(qint64 id) { return m_rewardItems->hideById(std::optional<qint64>(id)); }

bool RewardController::showHiddenRewardItem(qint64 id) { return m_rewardItems->unhide(std::optional<qint64>(id)); }

QCoro::Task<bool> RewardController::deleteHiddenRewardItem(qint64 id) {
    const std::optional<qint64> key(id);
    if (!m_rewardItems->isHidden(key))
        co_return false;
    const SessionTicket ticket(m_peers.auth);
    const bool deleted = co_await deleteRewardItem(id);
    if (!ticket.current())
        co_return false;
    if (deleted) {
        m_rewardItems->forget(key);
    } else {
        m_rewardItems->unhide(key); // the server still has it
        if (m_services.notices)
            m_services.notices->show(TodoController::kNetworkTitle, TodoController::kNetworkText);
    }
    co_return deleted;
}

QCoro::Task<bool> RewardController::createOrUpdateRewardPool(QStringList rewards) {
    const SessionTicket ticket(m_peers.auth);
    try {
        RewardPool pool = co_await m_services.server->createOrUpdateRewardPool(rewards);
        if (!ticket.current())
            co_return false;
        setRewardPool(std::move(pool));
        co_return true;
    } catch (const AppError &error) {
        console(QStringLiteral("Error creating or updating reward pool: ") + error.toString());
    }
    co_return false;
}

QCoro::Task<bool> RewardController::setTips(QList<Tip> tips) {
    try {
        co_await m_services.server->setTips(tips);
        co_return true;
    } catch (const AppError &error) {
        // The caller says what was not saved; a general network notice here would replace it.
        console(QStringLiteral("Error setting tips: ") + error.toString());
    }
    co_return false;
}

} // namespace quillmere
