/*
 * Sends each line to one replaceable sink, standard output by default. The mutex guards copying
 * and replacing the sink, not running it. ConsoleCapture installs itself on construction and puts
 * the former sink back on destruction, so nested captures must end in reverse order.
 */
#include "console.h"

#include <QStringList>

#include <cstdio>
#include <mutex>

namespace quillmere {

namespace {
std::mutex sinkMutex;

void writeToStdout(const QString &line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

ConsoleSink &sink() {
    static ConsoleSink current = writeToStdout;
    return current;
}
} // namespace

void console(const QString &line) {
    ConsoleSink current;
    {
        std::lock_guard lock(sinkMutex);
        // Copied so that the call happens outside the lock: a sink that itself calls console()
        // would otherwise lock this non-recursive mutex twice.
        current = sink();
    }
    current(line);
}

ConsoleSink setConsoleSink(ConsoleSink newSink) {
    std::lock_guard lock(sinkMutex);
    ConsoleSink previous = std::move(sink());
    // An empty function selects standard output, so the stored sink stays callable.
    sink() = newSink ? std::move(newSink) : ConsoleSink(writeToStdout);
    return previous;
}

ConsoleCapture::ConsoleCapture() {
    m_previous = setConsoleSink([this](const QString &line) { m_lines.append(line); });
}

ConsoleCapture::~ConsoleCapture() { setConsoleSink(std::move(m_previous)); }

bool ConsoleCapture::anyStartsWith(const QString &prefix) const {
    for (const QString &line : m_lines)
        if (line.startsWith(prefix))
            return true;
    return false;
}

} // namespace quillmere
