// server_probe URL: the application's own client code against a task server — registers an
// account, logs in, adds a task and reads it back. scripts/package-check points it at the
// installed, socket-activated server. Exit code 0 when everything answered as it should.
#include "models/todo.h"
#include "protocol/task_server_client.h"
#include "support/app_error.h"
#include "sync.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace quillmere;

// Takes a fresh account through one round trip with a task server and reports the result by exit
// code: 0 for success, 1 for a refused or failed step, 2 for a wrong command line. The steps build
// on each other, since the token from the login serves the later requests and the id from the
// creation is looked for in the data read back. A refused step throws, so that failures end in the
// two handlers at the bottom.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // value() gives an empty string when there is no argument, so the URL can be built before the
    // count is checked.
    const QUrl url(arguments.value(1));
    if (arguments.size() != 2 || !url.isValid() || url.scheme() != QLatin1StringView("http")) {
        std::fputs("usage: server_probe http://HOST:PORT\n", stderr);
        return 2;
    }
    QNetworkAccessManager network;
    QString token;
    // The lambda holds a reference to token, so the client made here with an empty token sees the
    // one assigned after the login.
    TaskServerClient client(&network, url, [&token] { return token; });
    // A random number in the name keeps repeated runs against one database from asking for the
    // same account.
    const QString name = QStringLiteral("probe%1").arg(QRandomGenerator::system()->generate());
    const QString password = QStringLiteral("probe-password");
    try {
        if (!quillmere::test::sync(client.registerUser(name, password)))
            throw std::runtime_error("the registration was refused");
        const auto loggedIn = quillmere::test::sync(client.login(name, password));
        if (!loggedIn)
            throw std::runtime_error("the login was refused");
        token = *loggedIn;
        Todo todo;
        todo.name = QStringLiteral("安装检查");
        todo.content = QString();
        todo.level = 1;
        todo.status = Todo::Now;
        todo.index = 1;
        todo.color = QStringLiteral("4294198070");
        const QList<Todo> made = quillmere::test::sync(client.createTodo({todo}));
        if (made.size() != 1 || !made.first().id)
            throw std::runtime_error("the task was not created");
        const MyDataResponse data = quillmere::test::sync(client.getMyData(QDate::currentDate()));
        // The id ties the entry to the task just created, and the name shows that its text
        // survived the trip.
        const bool found = std::any_of(data.items.cbegin(), data.items.cend(), [&](const Todo &t) {
            return t.id == made.first().id && t.name == todo.name;
        });
        if (!found)
            throw std::runtime_error("the task was not in the account read back");
    } catch (const AppError &error) {
        std::fprintf(stderr, "server_probe: %s\n", qPrintable(error.toString()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "server_probe: %s\n", error.what());
        return 1;
    }
    std::printf("server_probe: %s registered, logged in, added a task and read it back\n",
                qPrintable(url.toString()));
    return 0;
}
