// Applies a 10,000-task account bundle to the stores the way a fetch does: read the bundle from
// its JSON text (MyDataResponse::fromJsonText, as the cache load does; a server fetch reads the
// same way), replace the list models (with a model view attached) and the other stores.
//
//   bench_apply [tasks] [runs]      (BENCH_CLOCK=cpu: CPU time instead of wall time)
#include "bench_clock.h"
#include "bundle_generator.h"
#include "controllers/auth_controller.h"
#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "controllers/todo_template_controller.h"
#include "models/json_read.h"
#include "support/clock.h"
#include "controllers/stores.h"
#include "support/console.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quillmere;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int taskCount = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    setConsoleSink([](const QString &) {});

    Services services;
    services.clock = &Clock::system();
    QObject owner;
    TodoController *todos = Stores::create(services, &owner).todos;

    // Something watching the list, as a view would: it reads every row's name on a reset.
    qsizetype touched = 0;
    QObject::connect(todos->todosModel(), &QAbstractItemModel::modelReset, [&] {
        const auto *model = todos->todosModel();
        const int nameRole = model->roleNames().key("name");
        for (int row = 0; row < model->rowCount(); ++row)
            touched += model->data(model->index(row), nameRole).toString().size();
    });

    const QByteArray text = bench::generate(taskCount).toJson();
    // The whole of it, and its two parts: the read, and the stores taking the bundle.
    std::vector<double> times, reads, stores;
    for (int run = 0; run < runs; ++run) {
        const double start = bench::clockMs();
        MyDataResponse bundle = MyDataResponse::fromJsonText(text, *services.clock);
        const double read = bench::clockMs();
        todos->_updateUIWithData(std::move(bundle));
        const double end = bench::clockMs();
        times.push_back(end - start);
        reads.push_back(read - start);
        stores.push_back(end - read);
        if (todos->todos().size() != taskCount)
            return 1;
    }
    const auto median = [](std::vector<double> &v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double total = median(times);
    std::printf("apply bundle: %d tasks, %.2f MB, %d runs: median %.2f ms, best %.2f ms (rows read %lld)\n",
                taskCount, text.size() / 1e6, runs, total, times.front(), (long long)touched);
    std::printf("  of which: read median %.2f ms, stores median %.2f ms\n", median(reads), median(stores));
    return 0;
}
