#include "notice_center.h"

#include <utility>

namespace quillmere {

void NoticeCenter::show(const QString &title, const QString &text, const NoticeStyle &style) {
    showWithAction(title, text, style, {}, {});
}

void NoticeCenter::showWithAction(const QString &title, const QString &text, const NoticeStyle &style,
                                  const QString &actionText, std::function<void()> action) {
    m_current = Notice{title, text, style};
    m_actionText = action ? actionText : QString();
    m_action = std::move(action);
    m_showing = true;
    ++m_serial;
    m_history.append(m_current);
    emit changed();
}

void NoticeCenter::dismiss() {
    if (!m_showing)
        return;
    m_showing = false;
    m_action = nullptr;
    emit changed();
}

void NoticeCenter::act() {
    if (!m_showing || !m_action)
        return;
    // Taken first, so a second press finds none. The action runs while its notice still shows
    // (whoever watches the notice closing can tell a press from a timeout) and may raise a
    // notice of its own, which then stays.
    const std::function<void()> action = std::exchange(m_action, nullptr);
    const int serial = m_serial;
    action();
    if (m_showing && m_serial == serial)
        dismiss();
}

} // namespace quillmere
