/*
 * Feeds the profile page from the session store's current user and sends two actions back to that
 * store: a new description and a logout. The getters keep no copy; each call goes through user(),
 * and a change of the session's user is passed on as userChanged so that bindings read again. A
 * save from the sheet runs through saveDescription, saveAndTell and save, with m_saving as the
 * gate that lets in one at a time.
 */
#include "user_info_view_model.h"

#include "controllers/auth_controller.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/app_error.h"
#include "support/console.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/undo_center.h"

#include <QTextBoundaryFinder>

namespace quillmere {

UserInfoViewModel::UserInfoViewModel(QObject *parent) : AppViewModel(parent) {}

UserInfoViewModel::UserInfoViewModel(const ScreenServices &services, QObject *parent) : UserInfoViewModel(parent) { attach(services); }

void UserInfoViewModel::attach(const ScreenServices &s) {
    m_auth = s.auth;
    m_navigator = s.navigator;
    m_notices = s.notices;
    m_undo = s.undo;
    connectAuth();
}

void UserInfoViewModel::connectAuth() {
    if (m_auth)
        connect(m_auth, &AuthController::currentUserChanged, this, &UserInfoViewModel::userChanged);
    // Sent even without a session store, so that bindings read before the services were attached
    // are evaluated again.
    emit userChanged();
}

const std::optional<User> &UserInfoViewModel::user() const {
    // The function returns a reference, so the empty value used without a session store has to
    // outlive the call.
    static const std::optional<User> none;
    return m_auth ? m_auth->currentUser() : none;
}

QString UserInfoViewModel::userName() const { return user() ? user()->name : QString(); }

QString UserInfoViewModel::avatarText() const {
    const QString name = userName();
    if (name.isEmpty())
        return {};
    // One visible character can span several UTF-16 units: "e" followed by a combining accent
    // gives an end of 2, where taking one unit would lose the accent.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1);
}

QString UserInfoViewModel::registrationDate() const {
    if (!user() || !user()->createTime.isValid())
        return {};
    // Converted before the time is cut off: near midnight the local day can differ from the day in
    // the server's stamp.
    return serverStampToLocal(user()->createTime).date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString UserInfoViewModel::descriptionText() const {
    // Only a missing description gets the placeholder; one that is present but empty is returned
    // as it is.
    return user() && user()->userDescription ? *user()->userDescription : kNoDescription;
}

QString UserInfoViewModel::editorStartText() const {
    return user() && user()->userDescription ? *user()->userDescription : kEditorWithoutDescription;
}

void UserInfoViewModel::saveDescription(const QString &text) {
    if (m_saving) {
        console(QStringLiteral("Ignored a description save: one is on its way"));
        return;
    }
    // The task starts at once and sets m_saving before its first suspension, so a second press
    // already meets the check above.
    startDetached(saveAndTell(text));
}

void UserInfoViewModel::setSaving(bool saving) {
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

QCoro::Task<> UserInfoViewModel::saveAndTell(QString text) {
    const ScreenGuard self(this);
    // Copied into the coroutine because the view model, and m_notices with it, may be gone after
    // the wait.
    QPointer<NoticeCenter> notices = m_notices;
    setSaving(true);
    const bool stored = co_await save(std::move(text));
    // Comes before the check of self, so a failed save is reported even when the profile was
    // closed meanwhile.
    if (!stored && notices)
        notices->show(kNotSavedTitle, kNotSavedText);
    if (!self)
        co_return;
    // Cleared before the outcome is signalled, so a handler of either signal may start the next
    // save.
    self->setSaving(false);
    if (stored)
        emit self->descriptionSaved();
    else
        emit self->descriptionNotSaved();
}

QCoro::Task<bool> UserInfoViewModel::save(QString text) {
    QPointer<AuthController> auth = m_auth;
    if (!auth)
        co_return false;
    try {
        const bool saved = co_await auth->updateUserDescription(std::move(text));
        co_return saved;
    } catch (const AppError &error) {
        // No answer: the old description stays, as for a refusal.
        console(QStringLiteral("Error updating user description: ") + error.toString());
    }
    co_return false;
}

void UserInfoViewModel::logout() {
    if (m_auth)
        startDetached(logoutAfterPendingDelete(m_undo, m_auth));
}

// Static, with its pointers taken by value: closing the profile while the delete is being sent
// does not stop the logout.
QCoro::Task<> UserInfoViewModel::logoutAfterPendingDelete(QPointer<UndoCenter> undo, QPointer<AuthController> auth) {
    // A delete still offered for "撤销" is sent while the session can still send it; after the
    // logout it would be forgotten and the record would stay on the server.
    if (undo)
        co_await undo->commitPending();
    if (auth)
        co_await auth->logout();
}

} // namespace quillmere
