// Reads and writes a generated account bundle of 10,000 tasks, the size of a long-used
// account's local cache. Prints the median and best of repeated runs.
//
//   bench_bundle [tasks] [runs]
#include "models/my_data_response.h"
#include "support/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace quillmere;

namespace {

MyDataResponse generate(int taskCount) {
    MyDataResponse r;
    User u;
    u.id = 1;
    u.name = QStringLiteral("bench");
    u.createTime = DateTime::local(2026, 1, 1, 8, 0);
    u.lastFocusTime = DateTime::local(2026, 12, 14, 9, 30, 0, 123'456);
    u.focusItemId = 42;
    u.points = 123'456;
    for (int i = 0; i < 5; ++i)
        u.tips.append(Tip{QStringLiteral("先做五分钟，再决定要不要继续 %1").arg(i), QStringLiteral("好的")});
    r.user = u;
    for (int i = 0; i < taskCount; ++i) {
        Todo t;
        t.name = QStringLiteral("📚 第 %1 个任务：整理书桌并写下明天的计划").arg(i);
        t.id = i + 1;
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
        t.createTime = DateTime::local(2026, 12, 1 + i % 14, i % 24, i % 60, i % 60, (i * 7919) % 1'000'000);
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

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int taskCount = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;

    const QByteArray text = generate(taskCount).toJson();
    if (qEnvironmentVariableIsSet("BENCH_DUMP")) { QFile f(qEnvironmentVariable("BENCH_DUMP")); f.open(QIODevice::WriteOnly); f.write(text); }
    std::vector<double> readTimes, writeTimes, totalTimes;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        const MyDataResponse bundle = MyDataResponse::fromJson(object);
        const double read = millisSince(start);
        start = std::chrono::steady_clock::now();
        const QByteArray written = bundle.toJson();
        const double write = millisSince(start);
        if (written != text || bundle.items.size() != taskCount) {
            for (qsizetype i = 0; i < std::min(written.size(), text.size()); ++i)
                if (written[i] != text[i]) {
                    std::fprintf(stderr, "first difference at %lld: %s\n vs %s\n", (long long)i, text.mid(i - 80, 160).constData(), written.mid(i - 80, 160).constData());
                    break;
                }
            std::fprintf(stderr, "round trip changed the bundle\n");
            return 1;
        }
        readTimes.push_back(read);
        writeTimes.push_back(write);
        totalTimes.push_back(read + write);
    }
    auto report = [](const char *what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-14s median %7.2f ms   best %7.2f ms\n", what, v[v.size() / 2], v.front());
    };
    std::printf("bundle: %d tasks, %.2f MB of JSON, %d runs\n", taskCount, text.size() / 1e6, runs);
    report("read", readTimes);
    report("write", writeTimes);
    report("read + write", totalTimes);
    return 0;
}
