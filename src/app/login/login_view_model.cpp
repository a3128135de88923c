/*
 * Runs the login and registration forms: checks the input, sends one request and turns the answer
 * into a notice, a state change or a move to another screen. Both flows go from the checks through
 * setBusy() and answerOf() to setDone(), using the fields and services of their common base. The
 * loading and success flags both block a further press. Login ends by replacing the screens with
 * the home screen, while registration closes its own screen and leaves the user to log in. The
 * form can be destroyed at any wait, so its members are used afterwards only behind a ScreenGuard
 * check.
 */
#include "login_view_model.h"

#include "controllers/auth_controller.h"
#include "controllers/todo_controller.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/app_error.h"
#include "support/console.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/screens.h"
#include "sync/sync_status.h"

#include <QCoroTimer>
#include <QPointer>

namespace quillmere {

namespace {

NoticeStyle plainNotice() { return NoticeStyle{false, 0xFFFFFFFF, 0xDD000000, 3000}; }
NoticeStyle failureNotice() { return NoticeStyle{false, 0xFFFFEEEE, 0xFFB71C1C, 3000}; }
NoticeStyle successNotice() { return NoticeStyle{false, 0xFFE0F2F1, 0xFF004D40, 3000}; }

// A delay of zero or less skips the timer, so the caller goes on without waiting.
QCoro::Task<> pause(int ms) {
    if (ms > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

// How the server took a login or registration. A request that got no answer at all (no
// network, server down) throws; it is told apart from a refusal so the user can try again.
// A busy or throttling server throws too, with its status: the user hears that instead.
struct Answer {
    // Accepted is true/true/0 and refused is true/false/0. With no network it is false/false/0,
    // and an error with status 503 gives false/false/503, so failureText() can tell the last two
    // apart.
    bool answered = true;
    bool accepted = false;
    int refusal = 0;

    QString failureText() const {
        return refusal ? TodoController::refusalText(refusal) : QStringLiteral("无法连接服务器，请检查网络后重试");
    }
};

// Only AppError becomes an Answer; any other exception passes on to the awaiting flow. The prefix
// is taken by value because it is used after the wait.
QCoro::Task<Answer> answerOf(QCoro::Task<bool> request, QString consolePrefix) {
    Answer answer;
    try {
        answer.accepted = co_await std::move(request);
    } catch (const AppError &error) {
        answer.answered = false;
        answer.refusal = error.status();
        console(consolePrefix + error.toString());
    }
    co_return answer;
}

} // namespace

// The signal goes out only on a real change. The registration screen clears its error line on it,
// so setting the same text again leaves that line standing.
void CredentialsForm::setPassword(const QString &text) {
    if (m_password == text)
        return;
    m_password = text;
    emit passwordChanged();
}

// Nothing is trimmed: a name of spaces only counts as filled in.
bool CredentialsForm::isComplete() {
    if (!m_userName.isEmpty() && !m_password.isEmpty())
        return true;
    m_notices->show(QStringLiteral("提示"), QStringLiteral("请填写完整信息"), plainNotice());
    return false;
}

// True means stop, and the user has already been told. Without a sync status the state is unknown,
// so the request is allowed to go out.
bool CredentialsForm::serverOutOfReach() {
    if (!m_sync || !m_sync->offline())
        return false;
    m_notices->show(QStringLiteral("提示"), SyncStatus::kNeedsServerText, plainNotice());
    m_sync->retryNow(); // so that the next press finds the server if it is back
    return true;
}

void CredentialsForm::attach(const ScreenServices &s) {
    m_sync = s.sync;
    m_auth = s.auth;
    m_notices = s.notices;
    m_navigator = s.navigator;
}

void CredentialsForm::setBusy() {
    m_isLoading = true;
    emit stateChanged();
}

// Both flags change before the one signal, so no listener sees a form that is neither loading nor
// successful after an accepted request. A failure frees the button; a success keeps it blocked
// through isSuccess().
void CredentialsForm::setDone(bool accepted) {
    m_isLoading = false;
    m_isSuccess = accepted;
    emit stateChanged();
}

LoginViewModel::LoginViewModel(QObject *parent) : CredentialsForm(parent) {}

LoginViewModel::LoginViewModel(const ScreenServices &services, QObject *parent) : LoginViewModel(parent) { attach(services); }

QCoro::QmlTask LoginViewModel::login() { return handleLogin(); }

void LoginViewModel::openRegister() {
    if (m_navigator)
        m_navigator->push(Screens::RegisterView);
}

QCoro::Task<> LoginViewModel::handleLogin() {
    // The order matters, as the last two checks show notices: a press while busy stays silent, and
    // an incomplete form is reported without also asking for a reconnection.
    if (m_isLoading || m_isSuccess || !isComplete() || serverOutOfReach())
        co_return;
    setBusy();
    const ScreenGuard self(this);
    const Answer answer =
        co_await answerOf(m_auth->login(m_userName, m_password), QStringLiteral("Error logging in: "));
    // With the screen closed there is no form to update, and no notice is shown for this attempt.
    if (!self)
        co_return;
    setDone(answer.accepted);
    if (!answer.answered) {
        m_notices->show(QStringLiteral("登录失败"), answer.failureText(), failureNotice());
        co_return;
    }
    if (answer.accepted) {
        co_await pause(successDelayMs);
        // The pause is a second wait, so the guard has to be asked again before the navigator is
        // read.
        if (self && m_navigator)
            m_navigator->replaceAll(Screens::HomeView, {{QStringLiteral("refreshOnOpen"), true}});
        co_return;
    }
    // Reached only when the server did answer and said no; lost or failed requests were handled
    // above.
    m_notices->show(QStringLiteral("登录失败"), QStringLiteral("账号或密码错误"), failureNotice());
}

RegisterViewModel::RegisterViewModel(QObject *parent) : CredentialsForm(parent) {
    // Covers edits of the password field; setConfirmation() calls clearMismatch() itself for the
    // other one.
    connect(this, &CredentialsForm::passwordChanged, this, &RegisterViewModel::clearMismatch);
}

RegisterViewModel::RegisterViewModel(const ScreenServices &services, QObject *parent) : RegisterViewModel(parent) { attach(services); }

void RegisterViewModel::attach(const ScreenServices &s) {
    // Has to come first, since the base class sets the navigator tested below.
    CredentialsForm::attach(s);
    // The screen is the navigator's top entry when it is made; a registration closes that entry.
    if (m_navigator)
        m_navigator->adopt(Screens::RegisterView, this);
}

void RegisterViewModel::clearMismatch() {
    // Without this test each keystroke would emit stateChanged() even with no error line to
    // remove.
    if (!m_passwordError.isEmpty()) {
        m_passwordError.clear();
        emit stateChanged();
    }
}

void RegisterViewModel::setConfirmation(const QString &text) {
    if (m_confirmation == text)
        return;
    m_confirmation = text;
    emit confirmationChanged();
    clearMismatch();
}

QCoro::QmlTask RegisterViewModel::submit() { return handleRegister(); }

void RegisterViewModel::close() {
    if (m_navigator)
        m_navigator->close(this);
}

QCoro::Task<> RegisterViewModel::handleRegister() {
    if (m_isLoading || m_isSuccess)
        co_return;
    // Compared before the empty check: "abc" with an empty confirmation is reported as a mismatch,
    // while two empty fields match and fall through to isComplete().
    if (m_password != m_confirmation) {
        m_passwordError = QStringLiteral("两次输入的密码不一致");
        emit stateChanged();
        co_return;
    }
    if (!isComplete())
        co_return;
    // The server refuses shorter new passwords; say so before sending.
    if (m_password.toUcs4().size() < kMinPasswordLength) {
        m_passwordError = QStringLiteral("密码至少需要 8 个字符");
        emit stateChanged();
        co_return;
    }
    if (serverOutOfReach())
        co_return;
    setBusy();
    // The screen may be closed while this runs; keep what is needed after the waits.
    const ScreenGuard self(this);
    NoticeCenter *notices = m_notices;
    AuthController *auth = m_auth;
    const int noticeDelay = noticeDelayMs;
    co_await pause(sendDelayMs);
    // Closing the screen during this pause cancels the registration, because nothing has been sent
    // yet.
    if (!self)
        co_return;
    const Answer answer =
        co_await answerOf(auth->registerUser(m_userName, m_password), QStringLiteral("Error registering: "));
    // From here the request has been sent, so its result is announced even if the screen is gone;
    // only the form's state depends on the guard.
    if (self)
        setDone(answer.accepted);
    if (!answer.answered) {
        notices->show(QStringLiteral("注册失败"), answer.failureText(), failureNotice());
        co_return;
    }
    if (!answer.accepted) {
        notices->show(QStringLiteral("注册失败"), QStringLiteral("请稍后重试"), failureNotice());
        co_return;
    }
    // Closes before the pause so that the success notice appears over the login screen. Closing
    // may destroy this object, so what follows uses only locals.
    if (self)
        close();
    co_await pause(noticeDelay);
    notices->show(QStringLiteral("注册成功"), QStringLiteral("欢迎加入 Quillmere，请使用账号密码登录"), successNotice());
}

} // namespace quillmere
