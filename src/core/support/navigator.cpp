#include "navigator.h"

#include "notice_center.h"

namespace quillmere {

Navigator::Navigator(NoticeCenter *notices, QObject *parent) : QObject(parent), m_notices(notices) {}

void Navigator::push(const QString &screen, const QVariantMap &properties) {
    m_stack.append(Entry{screen, properties});
    emit pushed(screen, properties);
    emit stackChanged();
}

void Navigator::replaceAll(const QString &screen, const QVariantMap &properties) {
    m_stack = {Entry{screen, properties}};
    emit replacedAll(screen, properties);
    emit stackChanged();
}

bool Navigator::back() {
    if (m_notices && m_notices->showing()) {
        m_notices->dismiss();
        return true;
    }
    return pop();
}

bool Navigator::pop() {
    if (m_stack.size() <= 1)
        return false;
    m_stack.removeLast();
    emit popped();
    emit stackChanged();
    return true;
}

QStringList Navigator::screens() const {
    QStringList out;
    for (const Entry &e : m_stack)
        out << e.screen;
    return out;
}

} // namespace quillmere
