// Reads and writes a generated account bundle of 10,000 tasks, the size of a long-used
// account's local cache. Prints the median and best of repeated runs.
//
//   bench_bundle [tasks] [runs]
#include "bundle_generator.h"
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
using quillmere::bench::generate;

namespace {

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
        const MyDataResponse bundle = MyDataResponse::fromJson(object, Clock::system());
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
