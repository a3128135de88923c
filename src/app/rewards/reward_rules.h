#pragma once

#include <limits>

#include "models/reward.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace quillmere {

// The rules of the reward page, the pool editor and the lottery, apart from the screens.
namespace rewardrules {

// Inventory items of one name, in inventory order.
struct InventoryGroup {
    QString name;
    QList<std::optional<qint64>> ids;
};

// Groups by exact name (none counts as the empty name), in the order of each name's first
// appearance; within a group the items keep their order.
QList<InventoryGroup> groupInventory(const QList<std::shared_ptr<RewardItem>> &items);

// "当前积分: " and the balance (hundredths of a point) in whole points, halves rounded up.
QString balanceLabel(qint64 points);
// Whether a balance of `hundredths` pays `cost` points (a cost below zero never counts as paid);
// a cost whose hundredths do not fit in 64 bits never is.
bool affords(qint64 hundredths, qint64 cost);
// The largest cost whose hundredths fit in 64 bits.
inline constexpr qint64 kMaxCost = std::numeric_limits<qint64>::max() / 100;

// The lines that the pool editor's text adds: the pieces between line feeds that are not blank,
// each kept as typed. None when the whole text is blank.
QStringList linesToAdd(const QString &text);

// The wheel: the pool's lines repeated ceil(60 / n) times, at least three times; empty for none.
QStringList displayItems(const QStringList &lines);

// Where the wheel starts a draw from: beyond the middle of `length` items it jumps back to the
// same line in the first repetition of `lineCount` lines.
int startIndex(int current, int length, int lineCount);

// Where a spin from `start` stops: the first item equal to `winner` at or after `from` (counted
// around the wheel), or the last such item when that lies beyond the wheel's end. -1 when the
// winner is not on the wheel.
int stoppingIndex(const QStringList &items, int from, const QString &winner);

} // namespace rewardrules
} // namespace quillmere
