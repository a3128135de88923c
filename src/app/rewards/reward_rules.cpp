/*
 * Computes the inventory groups, the balance text, the pool editor's lines and the positions on
 * the lottery wheel, without any state of its own. The wheel functions belong together:
 * displayItems builds the list, startIndex moves the start back towards its beginning, and
 * stoppingIndex finds the stop in that same list. Their indexes make sense only for one unchanged
 * pool.
 */
#include "reward_rules.h"

#include <cmath>

namespace quillmere::rewardrules {

QList<InventoryGroup> groupInventory(const QList<std::shared_ptr<RewardItem>> &items) {
    QList<InventoryGroup> groups;
    // Holds positions, not pointers, because appending to groups may move its elements.
    QHash<QString, qsizetype> byName;
    for (const auto &item : items) {
        const QString name = item->name.value_or(QString());
        auto found = byName.constFind(name);
        if (found == byName.cend()) {
            found = byName.insert(name, groups.size());
            groups.append(InventoryGroup{name, {}});
        }
        groups[*found].ids.append(item->id);
    }
    return groups;
}

QString balanceLabel(qint64 points) {
    // 149 gives 1 and 150 gives 2. floor also holds below zero, where a plain cast would round
    // towards zero: -151 gives -2.
    const auto whole = qint64(std::floor((double(points) + 50.0) / 100.0));
    return QStringLiteral("当前积分: ") + QString::number(whole);
}

QStringList linesToAdd(const QString &text) {
    QStringList kept;
    if (text.trimmed().isEmpty())
        return kept;
    for (const QString &piece : text.split(QLatin1Char('\n')))
        if (!piece.trimmed().isEmpty())
            kept.append(piece);
    return kept;
}

QStringList displayItems(const QStringList &lines) {
    QStringList items;
    if (lines.isEmpty())
        return items;
    const qsizetype n = lines.size();
    // Seven lines need 66 / 7 = 9 repeats, 63 items; forty lines would need only 2, so the minimum
    // of 3 applies, 120 items.
    const qsizetype repeats = std::max<qsizetype>(3, (60 + n - 1) / n);
    items.reserve(n * repeats);
    for (qsizetype r = 0; r < repeats; ++r)
        items.append(lines);
    return items;
}

int startIndex(int current, int length, int lineCount) {
    if (lineCount <= 0 || current * 2 <= length)
        return current;
    // With 63 items of 7 lines, 40 lies past the middle and becomes 5, which shows the same line.
    return current % lineCount;
}

int stoppingIndex(const QStringList &items, int from, const QString &winner) {
    const auto length = int(items.size());
    if (length == 0 || !items.contains(winner))
        return -1;
    int i = std::max(from, 0);
    // Ends within one lap, because the winner is known to be in the list.
    while (items.at(i % length) != winner)
        ++i;
    // With 63 items of 7 different lines, from 62 and the first line as winner, i reaches 63, so
    // the result is 56, a position before from.
    if (i >= length)
        return int(items.lastIndexOf(winner));
    return i;
}

// The limit is tested before the multiplication, which could otherwise overflow.
bool affords(qint64 hundredths, qint64 cost) { return cost >= 0 && cost <= kMaxCost && hundredths >= cost * 100; }

} // namespace quillmere::rewardrules
