#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <utility>

namespace quillmere {

// How a view model's coroutine outlives its screen safely. The screen may close during any wait
// and take its view model with it, so the coroutine
//   - is a member coroutine that starts with `const ScreenGuard self(this);`,
//   - copies what it needs after a wait (stores, notices: they outlive every screen) into
//     locals before the first co_await,
//   - and after every co_await touches the view model only when `self` is true.
// Work the stores must finish whatever the screen does (a prize paid for, a task created) goes
// on with the copies.
//
// A coroutine may be resumed from inside a signal (a reply's finished, a dialog's result): what
// it does then must not free the object still emitting. Closing the screen or aborting a request
// from there goes through later(), which runs it on the next turn of the event loop.
template <typename Model>
class ScreenGuard {
public:
    explicit ScreenGuard(Model *model) : m_model(model) {}

    // False once the view model has gone.
    explicit operator bool() const { return !m_model.isNull(); }
    Model *operator->() const { return m_model.data(); }
    Model *get() const { return m_model.data(); }

    // Runs `work(model)` on the next turn of the event loop, unless the view model has gone by then.
    template <typename Work>
    void later(Work work) const {
        if (Model *model = m_model.data())
            QMetaObject::invokeMethod(
                model, [model, work = std::move(work)]() mutable { work(model); }, Qt::QueuedConnection);
    }

private:
    QPointer<Model> m_model;
};

} // namespace quillmere
