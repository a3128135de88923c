/*
 * Sends awards, won prizes, pool edits and tip edits to the task server and keeps the won rewards
 * and the current pool for the screen. A write that may wait offline builds its QueuedChange
 * first, joins the outbox when earlier changes already wait there, and otherwise goes to the
 * server under the change's key; if the server proves unreachable, that same change is queued
 * after all. Deducting points and deleting a won reward have no such fallback. The SessionTicket
 * taken at the start tells whether an answer still belongs to the account on screen, and the list
 * and the pool take a server's answer only after that check.
 */
#include "reward_controller.h"

#include "auth_controller.h"
#include "protocol/task_server_client.h"
#include "support/app_error.h"
#include "support/console.h"
#include "support/notice_center.h"
#include "todo_controller.h"
#include "sync/outbox.h"

namespace quillmere {

// The peers are still being filled in while this runs: Stores::create has set only the session and
// task stores by now. So the reference may be kept here but not read for its rewards, templates or
// outbox; the methods look the outbox up at each call instead.
RewardController::RewardController(Services services, const Stores &peers, QObject *parent)
    : QObject(parent), m_services(services), m_peers(peers),
      m_rewardItems(new RewardItemListModel(
          {
              {"rewardId", [](const RewardItem &r) { return optionalVariant(r.id); }},
              {"name", [](const RewardItem &r) { return optionalVariant(r.name); }},
              {"level", [](const RewardItem &r) { return optionalVariant(r.level); }},
          },
          this)) {}

// No pool is a valid value and means that the account has none. The signal goes out even when the
// new pool equals the old one, so listeners must bear a repeat.
void RewardController::setRewardPool(std::optional<RewardPool> pool) {
    m_rewardPool = std::move(pool);
    emit rewardPoolChanged();
}

// Hands the balance back and leaves the task store untouched; smallReward checks its own ticket
// and then sets the points. With 120 points shown, a queued award of 5 returns 125, and once the
// caller has set that, a further queued award of 10 returns 135.
QCoro::Task<std::optional<qint64>> RewardController::addPoints(qint64 points) {
    const SessionTicket ticket(m_peers.auth);
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        change = outbox->make(QueuedChange::Kind::AddPoints, QStringLiteral("获得积分：+%1").arg(points));
        change->points = points;
    }
    // Kept for the server: the balance shown is the last one known plus the awards waiting.
    auto queue = [&]() -> std::optional<qint64> {
        // The outbox is looked up again because this may run after the wait for the server, when
        // the one found at the start may no longer be in use. The change would then belong to an
        // account that has left.
        if (!change || Outbox::of(m_peers) != outbox || !outbox->enqueue(*change))
            return std::nullopt;
        return (m_peers.todos ? m_peers.todos->points() : 0) + points;
    };
    // Earlier changes still wait, so this one lines up behind them rather than overtaking them. If
    // it can't be queued, the request is tried directly.
    if (outbox && outbox->hasChanges())
        if (const std::optional<qint64> balance = queue())
            co_return balance;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        const qint64 balance = co_await m_services.server->withKey(
            sentKey, [&] { return m_services.server->addPoints(points); });
        co_return balance;
    } catch (const AppError &error) {
        console(QStringLiteral("Error adding points: ") + error.toString());
        // Only an unreachable server leads to the queue. A server that answered with a refusal
        // would refuse the same change again later, so the award ends with no balance.
        if (ticket.current() && Outbox::isUnreachable(error))
            co_return queue();
    }
    co_return std::nullopt;
}

// Never queued: the caller needs the server's word that the points were really taken. That is why
// errors are rethrown here, while the other requests of this store turn them into an empty or
// false result.
QCoro::Task<qint64> RewardController::deductPoints(qint64 points) {
    const SessionTicket ticket(m_peers.auth);
    try {
        const qint64 balance = co_await m_services.server->deductPoints(points);
        // The caller still gets its balance, but the signal is held back, since it would set the
        // points of whichever account is shown now.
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
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        change = outbox->make(QueuedChange::Kind::CreateRewardItem, QStringLiteral("获得奖励：") + name);
        change->text = name;
    }
    // A prize whose points were taken is never lost: it waits for the server with a local id.
    auto queue = [&]() -> bool {
        if (!change || Outbox::of(m_peers) != outbox)
            return false;
        // The id is drawn only when the prize is really queued, and the same id goes into the
        // change and the list row, so that both name one item.
        change->id = outbox->newLocalId();
        if (!outbox->enqueue(*change))
            return false;
        m_rewardItems->append({std::make_shared<RewardItem>(RewardItem{name, change->id, qint64(0), std::nullopt})});
        return true;
    };
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        const RewardItem item = co_await m_services.server->withKey(
            sentKey, [&] { return m_services.server->createRewardItem(name); });
        if (!ticket.current())
            co_return false;
        m_rewardItems->append({std::make_shared<RewardItem>(item)});
        co_return true;
    } catch (const AppError &error) {
        console(QStringLiteral("Error creating reward item: ") + error.toString());
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return true;
    }
    co_return false;
}

// Needs the server at once, as the id must be one it knows. False covers both a failed request and
// an answer that came after the session changed.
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

// Finishes a delete begun by hideRewardItem. An id that isn't hidden, for example because the user
// took the delete back, sends nothing.
QCoro::Task<bool> RewardController::deleteHiddenRewardItem(qint64 id) {
    const std::optional<qint64> key(id);
    if (!m_rewardItems->isHidden(key))
        co_return false;
    const SessionTicket ticket(m_peers.auth);
    const bool deleted = co_await deleteRewardItem(id);
    // deleteRewardItem also returns false when the session changed, so this check must come before
    // the failure branch, which would otherwise show a notice to the wrong account.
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
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        change = outbox->make(QueuedChange::Kind::SetPool, QStringLiteral("修改奖池：") + rewards.join(QStringLiteral("、")));
        change->texts = rewards;
    }
    auto queue = [&]() -> bool {
        if (!change || Outbox::of(m_peers) != outbox || !outbox->enqueue(*change))
            return false;
        // Only the reward texts are replaced. The rest of the known pool stays as it was until the
        // server returns its own version, and an account without a pool starts from an empty one.
        RewardPool pool = m_rewardPool.value_or(RewardPool{});
        pool.rewards = rewards;
        setRewardPool(std::move(pool));
        return true;
    };
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        RewardPool pool = co_await m_services.server->withKey(
            sentKey, [&] { return m_services.server->createOrUpdateRewardPool(rewards); });
        if (!ticket.current())
            co_return false;
        setRewardPool(std::move(pool));
        co_return true;
    } catch (const AppError &error) {
        console(QStringLiteral("Error creating or updating reward pool: ") + error.toString());
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return true;
    }
    co_return false;
}

// Changes no state of this store, so a success needs no ticket check; the ticket only decides
// whether a failed edit may still be queued.
QCoro::Task<bool> RewardController::setTips(QList<Tip> tips) {
    const SessionTicket ticket(m_peers.auth);
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        change = outbox->make(QueuedChange::Kind::SetTips, QStringLiteral("修改小贴士"));
        change->tips = tips;
    }
    // The screen has changed the task store's tips already.
    auto queue = [&]() -> bool {
        return change && Outbox::of(m_peers) == outbox && outbox->enqueue(*change);
    };
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        co_await m_services.server->withKey(sentKey,
                                            [&] { return m_services.server->setTips(tips); });
        co_return true;
    } catch (const AppError &error) {
        // The caller says what was not saved; a general network notice here would replace it.
        console(QStringLiteral("Error setting tips: ") + error.toString());
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return true;
    }
    co_return false;
}

} // namespace quillmere
