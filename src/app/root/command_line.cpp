/*
 * Turns the argument list into a CommandLine that either lets the start go on or carries the text
 * and exit code to end with. The application's own two options and Qt's are registered with one
 * parser, and the outcome is then picked in a fixed order: parse error, help, version, stray
 * argument.
 */
#include "command_line.h"

#include <QCommandLineParser>

namespace quillmere {

namespace {

// The options QGuiApplication takes itself; they pass unlisted in the help.
struct QtOption {
    const char *name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},       {"display", true},
    {"geometry", true},      {"style", true},
    {"reverse", false},      {"nograb", false},
    {"dograb", false},
};

} // namespace

CommandLine parseCommandLine(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Quillmere: a to-do application for people who find it hard to start tasks (Chinese interface).\n"
        "It keeps the tasks on the task server named in $XDG_CONFIG_HOME/quillmere/quillmere.conf\n"
        "([server] base_url; default http://127.0.0.1:8420, the local quillmere-server, which the\n"
        "installed package starts on the first connection).\n"
        "Qt's own options are accepted too (-platform NAME, -qwindowgeometry WxH+X+Y, -reverse, ...)."));
    // Qt's options are usually written with one dash. By default the parser would split -platform
    // into the short options p, l, a and so on, and reject it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption &qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        // The value name is what makes the parser consume the next word: without it, "-platform
        // offscreen" would leave "offscreen" as a positional argument, which is refused below.
        if (qt.takesValue)
            option.setValueName(QStringLiteral("VALUE"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine out;
    // parse() only reports failure, where process() would print and exit by itself. An unknown
    // option wins over --help on the same line.
    if (!parser.parse(arguments)) {
        out = {true, 2, parser.errorText() + QStringLiteral("\nSee --help for the options.\n")};
    } else if (parser.isSet(help)) {
        out = {true, 0, parser.helpText()};
    } else if (parser.isSet(version)) {
        out = {true, 0, QStringLiteral("quillmere " QUILLMERE_VERSION "\n")};
    } else if (!parser.positionalArguments().isEmpty()) {
        out = {true, 2,
               QStringLiteral("unexpected argument: %1\nSee --help for the options.\n")
                   .arg(parser.positionalArguments().constFirst())};
    }
    return out;
}

} // namespace quillmere
