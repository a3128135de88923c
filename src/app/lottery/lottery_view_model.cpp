/*
 * Runs a paid prize draw: the server takes the cost, a random pool line becomes the winner, the
 * wheel spins to it and the prize goes into the inventory. startLottery() checks and starts
 * draw(), which ends in spinFor(); the view must then call spinFinished() when the wheel stops,
 * and resultClosed() after showing the result. The spinning flag is held from the press until the
 * prize is announced or the draw fails; it blocks a second draw and freezes the wheel's items. The
 * pending winner marks a prize that is paid for but not yet handed to the store.
 */
#include "lottery_view_model.h"

#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "settings/app_settings.h"
#include "support/app_error.h"
#include "support/console.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/random_source.h"
#include "support/screens.h"
#include "sync/sync_status.h"

namespace quillmere {

namespace {

const NoticeStyle kInsufficientNotice{false, 0xFFFFFFFF, 0xFFB71C1C, 3000};

QString notStoredText(const QString &prize) {
    return QStringLiteral("\"") + prize + QStringLiteral("\" 没有存入背包，积分已扣除");
}

} // namespace

LotteryViewModel::LotteryViewModel(QObject *parent) : AppViewModel(parent) {}

LotteryViewModel::LotteryViewModel(const ScreenServices &services, QObject *parent) : LotteryViewModel(parent) { attach(services); }

LotteryViewModel::~LotteryViewModel() {
    // The points are spent: a prize whose spin the closing screen cut short is stored all the same.
    if (m_pendingWinner && m_rewards)
        startDetached(m_rewards->createRewardItem(*m_pendingWinner));
}

void LotteryViewModel::attach(const ScreenServices &s) {
    m_services = s;
    m_rewards = m_services.rewards;
    m_notices = m_services.notices;
    connectStores();
}

void LotteryViewModel::connectStores() {
    if (m_rewards)
        connect(m_rewards, &RewardController::rewardPoolChanged, this, &LotteryViewModel::rebuild);
    if (m_services.todos)
        connect(m_services.todos, &TodoController::pointsChanged, this, &LotteryViewModel::balanceChanged);
    if (m_services.settings)
        connect(m_services.settings, &AppSettings::lotteryPointsChanged, this, &LotteryViewModel::costChanged);
    // The signals report later changes only, so the pool that is already loaded is read here once.
    rebuild();
}

void LotteryViewModel::rebuild() {
    // A spin shows the wheel it started on; a pool changed meanwhile is shown once it ends.
    if (m_spinning)
        return;
    const QStringList lines = m_rewards ? m_rewards->poolRewards() : QStringList();
    QStringList items = rewardrules::displayItems(lines);
    // Kept even when the wheel items come out unchanged, because draw() picks from these lines and
    // not from the items.
    m_lines = lines;
    if (items == m_items)
        return;
    m_items = std::move(items);
    emit displayItemsChanged();
    // Pulls the index back into the new list after the view has been told of it: index 7 with 5
    // items becomes 4, and with an empty list it becomes 0.
    if (m_wheelIndex >= m_items.size())
        setWheelIndex(std::max(0, int(m_items.size()) - 1));
}

void LotteryViewModel::setWheelIndex(int index) {
    if (m_wheelIndex == index)
        return;
    m_wheelIndex = index;
    emit wheelIndexChanged();
}

void LotteryViewModel::setSpinning(bool spinning) {
    if (m_spinning == spinning)
        return;
    m_spinning = spinning;
    emit spinningChanged();
    // Picks up a pool change that rebuild() skipped during the spin. The flag must already be
    // cleared, or rebuild() would return at once again.
    if (!spinning)
        rebuild();
}

qint64 LotteryViewModel::cost() const { return m_services.settings ? m_services.settings->lotteryPoints() : 0; }

QString LotteryViewModel::buttonText() const {
    return QStringLiteral("试试手气 (-") + QString::number(cost()) + QLatin1Char(')');
}

QString LotteryViewModel::balanceText() const {
    return rewardrules::balanceLabel(m_services.todos ? m_services.todos->points() : 0);
}

void LotteryViewModel::openPoolEditor() {
    if (m_services.navigator)
        m_services.navigator->push(Screens::RewardPoolTab);
}

void LotteryViewModel::startLottery() {
    const qint64 price = cost();
    const qint64 balance = m_services.todos ? m_services.todos->points() : 0;
    // A negative price would be passed on as a negative deduction, so it is stopped before any
    // other check.
    if (price < 0) {
        console(QStringLiteral("Refused to draw at a negative cost"));
        return;
    }
    // Points are taken on the server only: a draw never waits in the outbox.
    if (!m_spinning && m_services.sync && m_services.sync->offline()) {
        if (m_notices)
            m_notices->show(TodoController::kNetworkTitle, SyncStatus::kNeedsServerText);
        m_services.sync->retryNow(); // so that the next press finds the server if it is back
        return;
    }
    // A cost whose points do not fit in the balance's hundredths can never be paid.
    if (!rewardrules::affords(balance, price)) {
        if (m_notices)
            m_notices->show(kInsufficientTitle, QStringLiteral("需要 ") + QString::number(price) + QStringLiteral(" 积分"),
                            kInsufficientNotice);
        return;
    }
    if (m_spinning || m_items.isEmpty() || !m_rewards || !m_services.random)
        return;
    // Set before draw() is called: the coroutine runs at once up to its first wait and may clear
    // the flag itself, which a later call here would undo.
    setSpinning(true);
    startDetached(draw(price, m_lines));
}

// The price and lines are the coroutine's own copies, so the draw uses the cost checked at the
// press and the pool of that moment, even if the settings change or the screen closes.
QCoro::Task<> LotteryViewModel::draw(qint64 price, QStringList lines) {
    const ScreenGuard self(this);
    QPointer<RewardController> rewards = m_rewards;
    QPointer<NoticeCenter> notices = m_notices;
    RandomSource *random = m_services.random;
    QPointer<TodoController> todos = m_services.todos;
    // Read before the request, as checkDeduction() later compares the server's balance with it.
    const qint64 before = todos ? todos->points() : 0;
    // C++ does not allow co_await inside a catch block, so the handler only sets these flags and
    // the follow-up happens after it.
    bool refused = false;
    bool answered = true;
    try {
        // Points are counted in hundredths here: a price of 5 deducts 500.
        co_await rewards->deductPoints(price * 100);
    } catch (const AppError &error) {
        // Only this exact message counts as a refusal. Any other AppError is taken as a lost
        // answer and leads to the balance check below.
        refused = error.message() == QLatin1String("Insufficient points");
        answered = false;
    }
    if (refused) {
        if (notices)
            notices->show(kInsufficientTitle, QStringLiteral("需要 ") + QString::number(price) + QStringLiteral(" 积分"),
                          kInsufficientNotice);
        if (self)
            self->setSpinning(false);
        co_return;
    }
    if (!answered) {
        // The deduction may have happened all the same (a slow server finishes what the
        // application stopped waiting for): the server's balance tells.
        const DeductionOutcome outcome = co_await checkDeduction(todos, before, price * 100);
        // Only a confirmed deduction lets the draw go on. The other two outcomes end it without a
        // prize, with different notices because in one of them the points may be gone.
        if (outcome != DeductionOutcome::Taken) {
            if (notices) {
                if (outcome == DeductionOutcome::NotTaken)
                    notices->show(TodoController::kNetworkTitle, kNotDeductedText);
                else
                    notices->show(kUnknownTitle, kUnknownText);
            }
            if (self)
                self->setSpinning(false);
            co_return;
        }
        console(QStringLiteral("The deduction was stored although its answer was lost; the draw goes on"));
    }
    if (!rewards)
        co_return; // the application is closing
    // The winner is fixed here, before the wheel moves; the spin only shows it. With 4 lines the
    // index runs from 0 to 3, and a prize listed twice holds two of those indexes.
    const QString winner = lines.at(random->nextInt(0, lines.size() - 1));
    if (!self) {
        // The points are spent; the prize goes into the inventory even with the screen closed.
        startDetached(rewards->createRewardItem(winner));
        co_return;
    }
    self->spinFor(winner, lines);
}

// Finds out from the server's balance whether an unanswered deduction went through. Anything
// missing on the way, be it the store, the response or its user, counts as Unknown.
QCoro::Task<LotteryViewModel::DeductionOutcome> LotteryViewModel::checkDeduction(QPointer<TodoController> todos,
                                                                                  qint64 before, qint64 hundredths) {
    if (!todos)
        co_return DeductionOutcome::Unknown;
    const std::optional<MyDataResponse> bundle = co_await todos->getMyData();
    if (!todos || !bundle || !bundle->user)
        co_return DeductionOutcome::Unknown;
    const qint64 balance = bundle->user->points;
    todos->setPoints(balance); // the balance on screen is the server's
    // With 1200 before and a price of 5, a balance of 700 means Taken, 1200 means NotTaken and 900
    // means Unknown, since something else changed it too. At a price of 0 both comparisons hold,
    // and testing Taken first lets the free draw go on.
    if (balance == before - hundredths)
        co_return DeductionOutcome::Taken;
    if (balance == before)
        co_return DeductionOutcome::NotTaken;
    co_return DeductionOutcome::Unknown;
}

void LotteryViewModel::spinFor(const QString &winner, const QStringList &lines) {
    const int length = int(m_items.size());
    const int start = rewardrules::startIndex(m_wheelIndex, length, int(lines.size()));
    // The view is asked to jump to the new start before the spin is requested, so that both sides
    // count from the same index.
    if (start != m_wheelIndex) {
        setWheelIndex(start);
        emit jumpRequested(start);
    }
    // The random part varies only how far the wheel turns, by 0 to kExtraTurn - 1 items beyond the
    // minimum; the stopping index is then worked out for the winner already drawn.
    const int from = start + kMinTurn + int(m_services.random->nextInt(0, kExtraTurn - 1));
    const int target = rewardrules::stoppingIndex(m_items, from, winner);
    // Winner and target are stored before the signal, because spinFinished() reads both. From here
    // until it runs, the destructor takes care of the prize.
    m_pendingWinner = winner;
    m_spinTarget = target;
    emit spinRequested(target, kSpinMs);
}

void LotteryViewModel::spinFinished() {
    // A call with no spin under way, or a second one for the same spin, does nothing.
    if (!m_pendingWinner)
        return;
    // Emptied as it is read, so neither a repeated call nor the destructor can store the same
    // prize again.
    const QString winner = *std::exchange(m_pendingWinner, std::nullopt);
    setWheelIndex(m_spinTarget);
    startDetached(announce(winner));
}

QCoro::Task<> LotteryViewModel::announce(QString winner) {
    const ScreenGuard self(this);
    QPointer<NoticeCenter> notices = m_notices;
    bool stored = false;
    // Without a reward store the flag stays false, and the prize is reported as not stored.
    if (QPointer<RewardController> rewards = m_rewards)
        stored = co_await rewards->createRewardItem(winner);
    // A closed screen will never call resultClosed(), so a failure is announced right here.
    if (!self) {
        if (!stored && notices)
            notices->show(kNotStoredTitle, notStoredText(winner));
        co_return;
    }
    // Remembered for resultClosed(), so that the notice comes after the result has been closed.
    m_unstoredPrize = stored ? std::nullopt : std::optional<QString>(winner);
    // The wheel is released only after the store has answered, so no new draw can start while this
    // prize is on its way.
    setSpinning(false);
    emit resultReady(winner, stored);
}

void LotteryViewModel::resultClosed() {
    // Emptying the field with the read makes the notice appear once per lost prize, even if the
    // result is closed twice.
    if (const auto prize = std::exchange(m_unstoredPrize, std::nullopt); prize && m_notices)
        m_notices->show(kNotStoredTitle, notStoredText(*prize));
}

} // namespace quillmere
