// Reads and writes a generated account bundle of 10,000 tasks, the size of a long-used
// account's local cache. Prints the median and best of repeated runs: reading it from its text
// (MyDataResponse::fromJsonText, the way the app and the cache read it), reading it through a
// QJson tree (the readers that give the errors), and writing it.
//
//   bench_bundle [tasks] [runs]      (BENCH_CLOCK=cpu: CPU time instead of wall time)
#include "bench_clock.h"
#include "bundle_generator.h"
#include "models/my_data_response.h"
#include "support/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quillmere;
using quillmere::bench::generate;

namespace {

double millisSince(double start) { return quillmere::bench::clockMs() - start; }

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int taskCount = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;

    const QByteArray text = generate(taskCount).toJson();
    if (qEnvironmentVariableIsSet("BENCH_DUMP")) { QFile f(qEnvironmentVariable("BENCH_DUMP")); f.open(QIODevice::WriteOnly); f.write(text); }
    std::vector<double> readTimes, treeTimes, writeTimes, totalTimes;
    for (int run = 0; run < runs; ++run) {
        double start = quillmere::bench::clockMs();
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        const MyDataResponse treeBundle = MyDataResponse::fromJson(object, Clock::system());
        const double tree = millisSince(start);
        start = quillmere::bench::clockMs();
        const MyDataResponse bundle = MyDataResponse::fromJsonText(text, Clock::system());
        const double read = millisSince(start);
        if (treeBundle.toJson() != text) {
            std::fprintf(stderr, "the tree readers gave another bundle\n");
            return 1;
        }
        start = quillmere::bench::clockMs();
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
        treeTimes.push_back(tree);
        writeTimes.push_back(write);
        totalTimes.push_back(read + write);
    }
    auto report = [](const char *what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-14s median %7.2f ms   best %7.2f ms\n", what, v[v.size() / 2], v.front());
    };
    std::printf("bundle: %d tasks, %.2f MB of JSON, %d runs\n", taskCount, text.size() / 1e6, runs);
    report("read", readTimes);
    report("read (tree)", treeTimes);
    report("write", writeTimes);
    report("read + write", totalTimes);
    return 0;
}
