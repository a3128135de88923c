// Both programs' command lines, run as the user runs them: without a display.
#include "task_server.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

using namespace quillmere::test;

namespace {

// Starts the application and the server as child processes and checks their exit codes and what
// they write to each stream. A single test function does the work for a table of rows, so a new
// case is one more row. In the table, 0 goes with a request that is answered and 2 with a command
// line that is refused. The path here is joined at compile time from the build's binary directory.
QString appBinary() {
    return QStringLiteral(QUILLMERE_BINARY_DIR "/bin/quillmere");
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Both lists hold fragments that must each occur in the stream, in no particular order. An
        // empty list checks nothing by itself, though a row with a nonzero exit code also demands
        // an empty standard output.
        QTest::addColumn<QStringList>("stdoutHas");
        QTest::addColumn<QStringList>("stderrHas");
        const QString app = appBinary();
        const QString server = serverBinary();
        // The newline belongs to the expected text: without it, a longer version that merely
        // begins with the same characters would match as well.
        const QString appVersion = QStringLiteral("quillmere " QUILLMERE_VERSION "\n");
        const QString serverVersion = QStringLiteral("quillmere-server " QUILLMERE_VERSION "\n");

        QTest::newRow("app help") << app << QStringList{"--help"} << 0
                                  << QStringList{"Usage:", "--help", "--version", "quillmere.conf",
                                                 "-platform"}
                                  << QStringList{};
        QTest::newRow("app version") << app << QStringList{"--version"} << 0 << QStringList{appVersion}
                                     << QStringList{};
        QTest::newRow("app short version")
            << app << QStringList{"-v"} << 0 << QStringList{appVersion} << QStringList{};
        // Qt's own options still reach Qt, so they pass the application's reading.
        QTest::newRow("app Qt options pass")
            << app << QStringList{"-platform", "offscreen", "-reverse", "--version"} << 0
            << QStringList{appVersion} << QStringList{};
        QTest::newRow("app unknown option") << app << QStringList{"--frobnicate"} << 2 << QStringList{}
                                            << QStringList{"Unknown option 'frobnicate'", "--help"};
        // Nothing follows -platform here, so its value is missing and the program must say so
        // itself.
        QTest::newRow("app Qt option without its value")
            << app << QStringList{"-platform"} << 2 << QStringList{}
            << QStringList{"Missing value after '-platform'"};
        QTest::newRow("app stray argument") << app << QStringList{"todo.txt"} << 2 << QStringList{}
                                            << QStringList{"unexpected argument: todo.txt"};

        QTest::newRow("server help") << server << QStringList{"--help"} << 0
                                     << QStringList{"Usage:",     "--host",    "--port",
                                                    "--database", "--version", "LISTEN_FDS"}
                                     << QStringList{};
        QTest::newRow("server version")
            << server << QStringList{"--version"} << 0 << QStringList{serverVersion} << QStringList{};
        QTest::newRow("server unknown option") << server << QStringList{"--frobnicate"} << 2 << QStringList{}
                                               << QStringList{"Unknown option 'frobnicate'"};
        // A service name is not accepted in place of a number.
        QTest::newRow("server bad port") << server << QStringList{"--port", "http"} << 2 << QStringList{}
                                         << QStringList{"--port must be a number from 0 to 65535"};
    }

    void answersWithoutADisplay() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, stdoutHas);
        QFETCH(QStringList, stderrHas);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A QT_QPA_PLATFORM such as offscreen, inherited from the test run, would let a program
        // that needs a display pass unnoticed, so it goes along with the two display variables.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // This is false both when the program could not be started and when it ran past 60
        // seconds; errorString tells which.
        QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // A plain comparison would show only the two numbers; this message carries both streams as
        // well. The last arg call fills in both texts at once, so a percent sign in the output is
        // not taken for a placeholder.
        QVERIFY2(
            process.exitCode() == exitCode,
            qPrintable(
                QStringLiteral("exit %1; stdout: %2; stderr: %3").arg(process.exitCode()).arg(out, err)));
        for (const QString &text : stdoutHas)
            QVERIFY2(out.contains(text), qPrintable(QStringLiteral("%1 not in stdout: %2").arg(text, out)));
        for (const QString &text : stderrHas)
            QVERIFY2(err.contains(text), qPrintable(QStringLiteral("%1 not in stderr: %2").arg(text, err)));
        // A complaint goes to standard error only.
        if (exitCode != 0)
            QVERIFY2(out.isEmpty(), qPrintable(out));
    }
};

// Sets up only a QCoreApplication, so the test itself runs without a display too.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
