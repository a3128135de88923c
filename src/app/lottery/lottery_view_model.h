#pragma once

#include "inventory_view_model.h"

#include <QCoroTask>
#include <QStringList>

namespace quillmere {

// The lottery of the reward page: a wheel of the pool's lines and a draw that costs points.
// The winner is drawn once the points are taken, before the wheel moves; the wheel only shows it.
// The screen moves the wheel when asked (jumpRequested, spinRequested), reports where it rests
// (wheelIndex) and when a spin has ended (spinFinished).
class LotteryViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList displayItems READ displayItems NOTIFY displayItemsChanged)
    Q_PROPERTY(bool hasPool READ hasPool NOTIFY displayItemsChanged)
    Q_PROPERTY(bool isSpinning READ isSpinning NOTIFY spinningChanged)
    Q_PROPERTY(int wheelIndex READ wheelIndex WRITE setWheelIndex NOTIFY wheelIndexChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY costChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY balanceChanged)

public:
    static constexpr int kSpinMs = 4000;
    static constexpr int kMinTurn = 50;   // items a spin turns at least
    static constexpr int kExtraTurn = 20; // and up to this many more, at random
    static inline const QString kInsufficientTitle = QStringLiteral("积分不足");
    static inline const QString kNotStoredTitle = QStringLiteral("奖品未存入背包");
    // A deduction that got no answer, as the server's balance then told.
    static inline const QString kNotDeductedText = QStringLiteral("网络连接失败，积分没有扣除");
    static inline const QString kUnknownTitle = QStringLiteral("抽奖未完成");
    static inline const QString kUnknownText = QStringLiteral("无法确认积分是否已扣除，请稍后查看积分");

    explicit LotteryViewModel(QObject *parent = nullptr);
    explicit LotteryViewModel(const ScreenServices &services, QObject *parent = nullptr);
    ~LotteryViewModel() override;

    QStringList displayItems() const { return m_items; }
    bool hasPool() const { return !m_items.isEmpty(); }
    bool isSpinning() const { return m_spinning; }
    int wheelIndex() const { return m_wheelIndex; }
    void setWheelIndex(int index);
    QString buttonText() const;
    QString balanceText() const;
    qint64 cost() const;

    // The draw button. While the server is known to be out of reach it says so at once and
    // takes nothing.
    Q_INVOKABLE void startLottery();
    // The wheel has come to rest where spinRequested asked.
    Q_INVOKABLE void spinFinished();
    // "请先设置奖池".
    Q_INVOKABLE void openPoolEditor();
    // The result dialog has closed: a prize the server did not store is told now, where the
    // notice can be seen.
    Q_INVOKABLE void resultClosed();

signals:
    void displayItemsChanged();
    void spinningChanged();
    void wheelIndexChanged();
    void costChanged();
    void balanceChanged();
    // Put the wheel on `index` at once, without animation.
    void jumpRequested(int index);
    // Turn the wheel to `index` over `durationMs` with an ease-out-cubic curve.
    void spinRequested(int index, int durationMs);
    // The draw is over: show the result dialog with `line`; `stored` is false when the server
    // did not take the prize into the inventory.
    void resultReady(const QString &line, bool stored);

private:
    void attach(const ScreenServices &services) override;
    void connectStores();
    void rebuild();
    void setSpinning(bool spinning);
    QCoro::Task<> draw(qint64 cost, QStringList lines);
    enum class DeductionOutcome { Taken, NotTaken, Unknown };
    // After a deduction without an answer: whether the server's balance shows it taken.
    static QCoro::Task<DeductionOutcome> checkDeduction(QPointer<TodoController> todos, qint64 before,
                                                        qint64 hundredths);
    void spinFor(const QString &winner, const QStringList &lines);
    QCoro::Task<> announce(QString winner);

    ScreenServices m_services;
    QPointer<RewardController> m_rewards;
    QPointer<NoticeCenter> m_notices;
    QStringList m_lines; // the pool's lines as the wheel shows them
    QStringList m_items;
    bool m_spinning = false;
    int m_wheelIndex = 0;
    std::optional<QString> m_pendingWinner; // drawn, the wheel still turning
    int m_spinTarget = 0;
    std::optional<QString> m_unstoredPrize; // shown, not stored, not yet told
};

} // namespace quillmere
