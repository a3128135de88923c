#pragma once

#include <QTemporaryDir>

namespace quillmere::test {

// Points HOME and the XDG folders at a temporary folder for the test's lifetime, so no test
// reads or writes the real user's settings, cache or keychain.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, QByteArray> m_saved;
};

} // namespace quillmere::test
