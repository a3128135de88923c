#include "notice_center.h"

namespace quillmere {

void NoticeCenter::show(const QString &title, const QString &text, const NoticeStyle &style) {
    m_current = Notice{title, text, style};
    m_showing = true;
    ++m_serial;
    m_history.append(m_current);
    emit changed();
}

void NoticeCenter::dismiss() {
    if (!m_showing)
        return;
    m_showing = false;
    emit changed();
}

} // namespace quillmere
