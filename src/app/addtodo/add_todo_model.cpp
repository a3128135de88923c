/*
 * Holds the state of the add-task sheet (typed text, chosen palette colour, busy flag) and runs
 * its two ways of submitting. addTasks passes the text to DoAddTodo and asks the sheet to close
 * without waiting for the server, while startNowTask asks for that only once the server has the
 * tasks. Both turn back while busy or without a task store, and both test a ScreenGuard after
 * waiting, since the model may be gone by then.
 */
#include "add_todo_model.h"

#include "add_todo.h"
#include "ai/ai_helper.h"
#include "color_values.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/colors.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/screens.h"

namespace quillmere {

namespace {
constexpr int kRedIndex = 1; // a fresh sheet starts on red
}

AddTodoModel::AddTodoModel(QObject *parent) : AppViewModel(parent) {}

AddTodoModel::AddTodoModel(const ScreenServices &services, QObject *parent) : AddTodoModel(parent) { attach(services); }

void AddTodoModel::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_ai = s.ai;
    m_notices = s.notices;
    m_navigator = s.navigator;
    m_clock = s.clock;
    m_services = s;
}

void AddTodoModel::setText(const QString &text) {
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void AddTodoModel::selectColor(int index) {
    if (index < 0 || index >= int(kTaskPalette.size()) || index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    emit colorChanged();
}

QString AddTodoModel::colorText() const {
    // Through colorFromString and back, as any stored colour text is.
    return colorToString(colorFromString(colorToString(kTaskPalette.at(m_selectedIndex))));
}

QVariantList AddTodoModel::palette() { return colorValues(kTaskPalette); }

void AddTodoModel::prepare() {
    // No palette entry has index -1, so selectColor cannot return early and colorChanged is
    // emitted even if red was already chosen. colorText must not run in between, as it would look
    // up entry -1.
    m_selectedIndex = -1;
    selectColor(kRedIndex);
    setText(add_todo::takeUnsavedText());
    setBusy(false);
}

void AddTodoModel::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void AddTodoModel::add() { startDetached(addTasks()); }

QCoro::Task<bool> AddTodoModel::addTasks() {
    if (m_busy || !m_todos)
        co_return false;
    const ScreenGuard self(this);
    setBusy(true);
    // DoAddTodo calls this before it returns true, so busy falls first and closeRequested follows.
    add_todo::Context context{m_todos, m_ai, m_notices, m_clock, [self] {
                                  if (self)
                                      self->setBusy(false);
                              }};
    const bool added = co_await add_todo::DoAddTodo(m_text, colorText(), std::move(context));
    if (!self)
        co_return added;
    // Closes the topmost screen: the sheet when the tasks went off, the veil otherwise.
    if (added) {
        m_text.clear();
        emit textChanged();
        emit closeRequested();
    } else {
        // An empty text returns before closeVeil is called, so busy has to be dropped here.
        setBusy(false);
    }
    co_return added;
}

void AddTodoModel::startNow() { startDetached(startNowTask()); }

QCoro::Task<startnow::Outcome> AddTodoModel::startNowTask() {
    using startnow::Outcome;
    if (m_busy || !m_todos)
        co_return Outcome::NothingTyped;
    const ScreenGuard self(this);
    setBusy(true);
    // A copy, because the callback below clears m_text and the text may be needed after the model
    // is gone.
    const QString text = m_text;
    // Once the server has the tasks: the sheet closes, empty, before the session opens.
    auto added = [self] {
        if (!self)
            return;
        self->m_text.clear();
        emit self->textChanged();
        self->setBusy(false);
        emit self->closeRequested();
    };
    const Outcome outcome = co_await startnow::startText(startnow::servicesOf(m_services), text, colorText(), added);
    // While the sheet is still open the text simply stays in its field, so only a vanished sheet
    // needs the slot.
    if (outcome == Outcome::NotCreated && !self)
        add_todo::keepUnsavedText(text); // the sheet went meanwhile: offered at its next opening
    if (self && (outcome == Outcome::NothingTyped || outcome == Outcome::NotCreated))
        self->setBusy(false);
    co_return outcome;
}

void AddTodoModel::openTemplates() {
    // Asked to close before the push, so that the templates screen is not the topmost one when the
    // request arrives.
    emit closeRequested();
    if (m_navigator)
        m_navigator->push(Screens::TodoTemplateView);
}

} // namespace quillmere
