#pragma once

#include <QString>
#include <QStringList>

namespace quillmere {

// What the command line asks for before any window is made.
struct CommandLine {
    bool exit = false; // true: print `output` and end with `exitCode` (help, version, an error)
    int exitCode = 0;
    QString output;
};

// Reads the application's own options and lets Qt's through (-platform NAME, -reverse, …); an
// unknown option or an argument is an error. `arguments` starts with the program's name. Needs a
// QCoreApplication (the help text names the program from it), never a display.
CommandLine parseCommandLine(const QStringList &arguments);

} // namespace quillmere
