/*
 * Keeps the stack of open screens and signals each change once the stack holds its new state.
 * Opening a screen checks its name first. Closing one takes the entry's onClosed out, removes the
 * entry, emits the signals and only then runs the work, which may therefore navigate itself.
 * back() tries the top screen's own step, then the notice, then pop().
 */
#include "navigator.h"

#include "console.h"
#include "notice_center.h"
#include "screens.h"

namespace quillmere {

namespace {

Navigator::ScriptCallAdapter &scriptCallAdapter() {
    static Navigator::ScriptCallAdapter adapter;
    return adapter;
}

void runAll(const QList<Navigator::OnClosed> &work) {
    // Empty functions are skipped, since calling one would throw std::bad_function_call.
    for (const Navigator::OnClosed &w : work)
        if (w)
            w();
}

} // namespace

void Navigator::setScriptCallAdapter(ScriptCallAdapter adapter) { scriptCallAdapter() = std::move(adapter); }

Navigator::Navigator(NoticeCenter *notices, QObject *parent) : QObject(parent), m_notices(notices) {}

bool Navigator::accepts(const QString &screen, const char *operation) const {
    if (Screens::isKnown(screen))
        return true;
    if (screen.isEmpty())
        console(QStringLiteral("Navigator refused ") + QLatin1String(operation) +
                QStringLiteral(" of a screen without a name (in QML a name missing from Screens reads as undefined)"));
    else
        console(QStringLiteral("Navigator refused ") + QLatin1String(operation) + QStringLiteral(" of unknown screen \"") +
                screen + QStringLiteral("\""));
    return false;
}

bool Navigator::push(const QString &screen, const QVariantMap &properties) { return push(screen, properties, OnClosed()); }

bool Navigator::push(const QString &screen, const QVariantMap &properties, OnClosed onClosed) {
    if (!accepts(screen, "push"))
        return false;
    m_stack.append(Entry{screen, properties, std::move(onClosed), {}, nullptr});
    emit pushed(screen, properties);
    emit stackChanged();
    return true;
}

bool Navigator::push(const QString &screen, const QVariantMap &properties, const QVariant &onClosed) {
    const ScriptCallAdapter &adapter = scriptCallAdapter();
    // With no adapter installed the work is empty as well, so the push is refused. The screen's
    // name is checked only later, by the overload that takes an OnClosed.
    OnClosed work = adapter ? adapter(onClosed) : OnClosed();
    if (!work) {
        console(QStringLiteral("Navigator refused push of \"") + screen +
                QStringLiteral("\": the work to run when it closes is not a function"));
        return false;
    }
    return push(screen, properties, std::move(work));
}

bool Navigator::replaceAll(const QString &screen, const QVariantMap &properties) {
    if (!accepts(screen, "replaceAll"))
        return false;
    QList<OnClosed> closing;
    // Walks from the top down, the order in which the screens would close one by one. The work is
    // moved out before the assignment below destroys the entries.
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i)
        closing.append(std::move(m_stack[i].onClosed));
    m_stack = {Entry{screen, properties, {}, {}, nullptr}};
    emit replacedAll(screen, properties);
    emit stackChanged();
    runAll(closing);
    return true;
}

bool Navigator::replaceTop(const QString &screen, const QVariantMap &properties) {
    if (!accepts(screen, "replaceTop"))
        return false;
    if (m_stack.isEmpty()) {
        console(QStringLiteral("Navigator refused replaceTop of \"") + screen + QStringLiteral("\": no screen is open"));
        return false;
    }
    // onClosed is left untouched in the entry, so work given for the old screen runs when its
    // successor closes.
    Entry &top = m_stack.last();
    top.screen = screen;
    top.properties = properties;
    // The new screen's view model adopts the entry as it is made.
    top.model = nullptr;
    top.backStep = nullptr;
    emit replacedTop(screen, properties);
    emit stackChanged();
    return true;
}

bool Navigator::back() {
    if (!m_stack.isEmpty()) {
        const Entry &top = m_stack.last();
        // model is a QPointer and turns null when the view model is destroyed, while backStep is a
        // plain pointer. Testing model first keeps a back step from being called after its model
        // has gone.
        if (top.model && top.backStep && top.backStep->stepBack())
            return true;
    }
    return closeNoticeOrScreen();
}

bool Navigator::closeNoticeOrScreen() {
    // A notice with a button ("撤销") does not hold the screen: it stays for its time, over the
    // screen beneath, and its button still works there.
    if (m_notices && m_notices->showing() && m_notices->actionText().isEmpty()) {
        m_notices->dismiss();
        return true;
    }
    return pop();
}

bool Navigator::pop() {
    // The first screen stays open; an empty stack answers false too.
    if (m_stack.size() <= 1)
        return false;
    // Moved out first, because removeLast() destroys the entry and the work must outlive it.
    OnClosed closing = std::move(m_stack.last().onClosed);
    m_stack.removeLast();
    emit popped();
    emit stackChanged();
    runAll({closing});
    return true;
}

bool Navigator::adopt(const QString &screen, QObject *model, BackStep *backStep) {
    // The name must match the top entry, so a view model made for a screen that is no longer on
    // top cannot take over another screen's entry.
    if (m_stack.isEmpty() || m_stack.last().screen != screen || !model)
        return false;
    Entry &top = m_stack.last();
    top.model = model;
    top.backStep = backStep;
    return true;
}

bool Navigator::close(const QObject *model) {
    // A model lower in the stack, or one whose entry replaceTop() has handed over, closes nothing,
    // so work that ends late cannot close someone else's screen.
    if (!model || m_stack.isEmpty() || m_stack.last().model != model)
        return false;
    return pop();
}

QStringList Navigator::screens() const {
    QStringList out;
    for (const Entry &e : m_stack)
        out << e.screen;
    return out;
}

} // namespace quillmere
