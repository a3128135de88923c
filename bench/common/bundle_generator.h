/*
 * Builds one complete response in memory from the task count alone, reading neither clock nor
 * random source, so equal counts give equal data and runs can be compared. Tasks vary by the
 * remainder of their loop index, which mixes optional parts in fixed proportions. Only the tasks
 * grow with the count; zero or less leaves them out and keeps the rest.
 */
#pragma once

// A generated account bundle shaped like a long-used account: tasks with nested steps, Chinese
// names, emoji, completed and open tasks, templates, rewards and a pool.
#include "models/my_data_response.h"

namespace quillmere::bench {

inline MyDataResponse generate(int taskCount) {
    MyDataResponse r;
    User u;
    u.id = 1;
    u.name = QStringLiteral("bench");
    u.createTime = DateTime::local(2026, 1, 1, 8, 0);
    u.lastFocusTime = DateTime::local(2026, 12, 14, 9, 30, 0, 123'456);
    // Task ids are i + 1, so this matches a generated task only when taskCount is at least 42.
    u.focusItemId = 42;
    u.points = 123'456;
    for (int i = 0; i < 5; ++i)
        u.tips.append(Tip{QStringLiteral("先做五分钟，再决定要不要继续 %1").arg(i), QStringLiteral("好的")});
    r.user = u;
    for (int i = 0; i < taskCount; ++i) {
        Todo t;
        t.name = QStringLiteral("📚 第 %1 个任务：整理书桌并写下明天的计划").arg(i);
        t.id = i + 1;
        // Quotes and a line break make a text encoder escape; the other tasks get a null string.
        t.content = (i % 3 == 0) ? QStringLiteral("一些备注，包含 \"引号\" 和换行\n第二行") : QString();
        t.level = i % 5 + 1;
        if (i % 4 == 0) {
            QList<Subtask> steps;
            for (int s = 0; s < 4; ++s) {
                Subtask step;
                step.content = QStringLiteral("第 %1 步：打开文档").arg(s);
                step.isComplete = s % 2 == 0;
                if (s == 0)
                    step.subtasks = QList<Subtask>{Subtask{std::nullopt, QStringLiteral("更小的一步"), false, std::nullopt}};
                steps.append(step);
            }
            t.subtasks = steps;
        }
        // The remainders keep each part in range: i = 200 gives day 5, 08:20:20 and a fraction of
        // 583'800.
        t.createTime = DateTime::local(2026, 12, 1 + i % 14, i % 24, i % 60, i % 60, (i * 7919) % 1'000'000);
        // Independent of status below: i = 0 gets both this time and status 1, 2 only the time, 3
        // only the status, 1 neither.
        if (i % 2 == 0)
            t.completeTime = DateTime::local(2026, 12, 14, i % 24, i % 60);
        t.owner = 1;
        t.status = i % 3 == 0 ? 1 : 0;
        t.index = i;
        t.color = QStringLiteral("4294198070");
        r.items.append(t);
    }
    for (int i = 0; i < 20; ++i) {
        TodoTemplate t;
        t.id = i + 1;
        t.name = QStringLiteral("模板 %1").arg(i);
        t.subtasks = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
        t.index = i; // already in reading order, so the text round-trips byte for byte
        r.todoTemplates.append(t);
    }
    for (int i = 0; i < 50; ++i)
        r.rewardItems.append(RewardItem{QStringLiteral("奶茶 %1").arg(i), i + 1, 0, 1});
    r.rewardPools.append(RewardPool{1, {QStringLiteral("电影"), QStringLiteral("奶茶"), QStringLiteral("散步")}, 1});
    r.time = DateTime::local(2026, 12, 14, 10, 0);
    return r;
}

} // namespace quillmere::bench
