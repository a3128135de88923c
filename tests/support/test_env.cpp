/*
 * Swaps HOME and the XDG variables, process-wide, for folders under a temporary one, and puts the
 * saved values back on destruction.
 */
#include "test_env.h"

#include <QDir>
#include <QStandardPaths>

namespace quillmere::test {

namespace {
// A variable the constructor overwrites must be listed here, or the destructor leaves it changed.
const QByteArray kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
}

IsolatedHome::IsolatedHome() {
    // Saved before the first qputenv, or the temporary paths would be restored.
    for (const QByteArray &var : kVars)
        m_saved.insert(var, qgetenv(var.constData()));
    const QString root = m_dir.path();
    QDir(root).mkpath(QStringLiteral("config"));
    QDir(root).mkpath(QStringLiteral("data"));
    QDir(root).mkpath(QStringLiteral("cache"));
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
}

IsolatedHome::~IsolatedHome() {
    for (auto it = m_saved.constBegin(); it != m_saved.constEnd(); ++it) {
        // qgetenv gives an empty array for an unset variable too, so empty goes back as unset.
        if (it.value().isEmpty())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

} // namespace quillmere::test
