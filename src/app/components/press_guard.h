#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <QGuiApplication>
#include <QStringList>
#include <QStyleHints>

namespace quillmere {

// Whether a press may act. Two rules keep a double press from acting twice or on the wrong item:
// a control that started work ignores presses until the work ends, and what moved into place
// under the pointer less than a double-click interval ago was not what the person pressed on
// (the second press of a double press lands on whatever has moved into the place of the first).
class PressGuard {
public:
    bool busy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }

    // What a press would act on has just changed (another item in its place, another step shown).
    void targetMoved() { m_movedAt.start(); }

    bool settled() const { return !m_movedAt.isValid() || m_movedAt.elapsed() >= interval(); }
    bool accepts() const { return !m_busy && settled(); }

    static int interval() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

    // Whether a place of a list that showed `before` shows another item in `after` (items added
    // at the end move nothing).
    static bool shifted(const QStringList &before, const QStringList &after) {
        for (qsizetype i = 0; i < std::min(before.size(), after.size()); ++i)
            if (before.at(i) != after.at(i))
                return true;
        return false;
    }

private:
    bool m_busy = false;
    QElapsedTimer m_movedAt;
};

} // namespace quillmere
