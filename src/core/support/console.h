#pragma once

#include <QStringList>

#include <functional>

namespace quillmere {

// The console is the application's only log: plain lines, no levels, no file.
// Never pass a password, a token or an API key.
void console(const QString &line);

// Replaces where console lines go (tests capture them). Returns the previous sink.
using ConsoleSink = std::function<void(const QString &)>;
ConsoleSink setConsoleSink(ConsoleSink sink);

// Captures every console line written while it lives; restores the previous sink after.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &line) const { return m_lines.contains(line); }
    bool anyStartsWith(const QString &prefix) const;
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
    ConsoleSink m_previous;
};

} // namespace quillmere
