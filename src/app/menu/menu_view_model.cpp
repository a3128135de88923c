/*
 * Supplies the menu's cards and carries out their actions. A tap reaches activate() by index,
 * which either pushes the card's screen or starts the version check. The check runs as a coroutine
 * and ends in report(), which shows a notice or fills the dialog's text and signals
 * newVersionFound. From that dialog openDownloadPage() hands the address to the desktop. The
 * services come in through attach(); until then no screen opens.
 */
#include "menu_view_model.h"

#include "controllers/todo_controller.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/screens.h"

#include <QCoreApplication>

namespace quillmere {

// The order matters: activate() takes a position in this list, and the version card stands at
// index 7, the value of kVersionCard. An empty screen is what marks that card, so any other card
// needs one. The list is built once and lives on, so references into it stay valid.
const QList<MenuViewModel::Card> &MenuViewModel::cardList() {
    static const QList<Card> cards{
        {QStringLiteral("个人信息"), QStringLiteral("查看和管理个人信息"), QStringLiteral("查看信息"), 0xFFFF9800,
         QStringLiteral("\ue7fd"), Screens::UserInfoView},
        {QStringLiteral("奖励池管理"), QStringLiteral("管理你的奖励池"), QStringLiteral("管理奖励池"), 0xFFE91E63,
         QStringLiteral("\ueb48"), Screens::RewardPoolTab},
        {QStringLiteral("拖延症主治医师"), QStringLiteral("赛博老中医专业治疗拖延症"), QStringLiteral("即刻问诊"),
         0xFF2196F3, QStringLiteral("\uf109"), Screens::QuestionPage},
        {QStringLiteral("已完成的任务"), QStringLiteral("查看历史完成记录"), QStringLiteral("查看历史"), 0xFF4CAF50,
         QStringLiteral("\uebcc"), Screens::Browser},
        {QStringLiteral("任务模板"), QStringLiteral("管理你的任务模板"), QStringLiteral("管理模板"), 0xFF009688,
         QStringLiteral("\ue896"), Screens::TodoTemplateView},
        {QStringLiteral("管理小贴士"), QStringLiteral("编辑激励小贴士"), QStringLiteral("编辑贴士"), 0xFFFFC107,
         QStringLiteral("\ue0f0"), Screens::TipEditView},
        {QStringLiteral("设置"), QStringLiteral("调整应用设置"), QStringLiteral("打开设置"), 0xFF607D8B,
         QStringLiteral("\ue8b8"), Screens::SettingView},
        {QStringLiteral("版本号"), QString(), QStringLiteral("检查更新"), 0xFF9E9E9E, QStringLiteral("\ue88f"),
         QString()},
    };
    return cards;
}

MenuViewModel::MenuViewModel(QObject *parent) : AppViewModel(parent) {}

MenuViewModel::MenuViewModel(const ScreenServices &services, QObject *parent) : MenuViewModel(parent) { attach(services); }

// The QPointer members turn null when their objects go, but m_network is a plain pointer, so the
// manager has to outlive this object's use of it. cardsChanged is needed because the version card
// shows m_version.
void MenuViewModel::attach(const ScreenServices &s) {
    m_navigator = s.navigator;
    m_notices = s.notices;
    m_todos = s.todos;
    m_network = s.network;
    m_versionFileUrl = s.versionFileUrl;
    m_downloadPageUrl = s.downloadPageUrl;
    m_openUrl = s.openUrl;
    m_version = s.version;
    emit cardsChanged();
}

// The version card's own subtitle is empty in the list; the running version takes its place here.
// fromRgba() keeps the alpha byte of the card's colour.
QVariantList MenuViewModel::cards() const {
    QVariantList out;
    for (const Card &card : cardList()) {
        out.append(QVariantMap{
            {QStringLiteral("title"), card.title},
            {QStringLiteral("subtitle"), card.screen.isEmpty() ? m_version : card.subtitle},
            {QStringLiteral("action"), card.action},
            {QStringLiteral("color"), QColor::fromRgba(card.argb)},
            {QStringLiteral("glyph"), card.glyph},
            {QStringLiteral("screen"), card.screen},
        });
    }
    return out;
}

bool MenuViewModel::activate(int index) {
    if (index < 0 || index >= cardList().size())
        return false;
    const Card &card = cardList().at(index);
    // Comes before the navigator test, so the version check also works without a navigator. It
    // returns false because no screen opens.
    if (card.screen.isEmpty()) {
        startVersionCheck();
        return false;
    }
    if (!m_navigator)
        return false;
    if (card.screen == Screens::Browser) {
        // What was reopened or deleted there shows on the home screen once it is back.
        QPointer<TodoController> todos = m_todos;
        // The callback runs later, when the controller may be gone, so it holds a QPointer and
        // tests it. It does not capture this object.
        return m_navigator->push(card.screen, {}, [todos] {
            if (todos)
                startDetached(todos->fetchAllTodos());
        });
    }
    return m_navigator->push(card.screen);
}

// Drops the returned result; the user learns the outcome through report().
void MenuViewModel::startVersionCheck() { startDetached(checkVersion()); }

QCoro::Task<VersionCheck> MenuViewModel::checkVersion() {
    // Set up before the wait, since the screen may be closed while the request runs. Afterwards
    // members are touched only if the guard still holds; check lives in the coroutine and can be
    // returned either way.
    const ScreenGuard self(this);
    // Without a network manager this default value goes to report() as it is.
    VersionCheck check;
    if (m_network)
        check = co_await checkPublishedVersion(*m_network, m_versionFileUrl, m_version);
    if (self)
        report(check);
    co_return check;
}

void MenuViewModel::report(const VersionCheck &check) {
    NoticeStyle bottom;
    bottom.atBottom = true;
    switch (check.outcome) {
    case VersionCheck::Outcome::Same:
        if (m_notices)
            m_notices->show(kUpToDateTitle, kUpToDateText, bottom);
        return;
    case VersionCheck::Outcome::Different:
        // Set before newVersionFound, which is also the change signal of updateText: the dialog
        // reads the text when the signal arrives.
        m_updateText = QStringLiteral("当前版本: ") + m_version + QStringLiteral("\n最新版本: ") + check.latest;
        // Clears an address left by an earlier failed attempt, so the dialog opens without it.
        setDownloadAddress(QString());
        emit newVersionFound();
        return;
    case VersionCheck::Outcome::Refused:
        if (m_notices)
            m_notices->show(kCheckFailedTitle, kRetryLaterText, bottom);
        return;
    case VersionCheck::Outcome::Unreachable:
        if (m_notices)
            m_notices->show(kCheckFailedTitle, kCheckNetworkText, bottom);
        return;
    }
}

// An empty m_openUrl counts as a failure; calling it would throw.
bool MenuViewModel::openDownloadPage() {
    // Without a browser the desktop only complains on the console; the user still needs the
    // address, so the dialog shows it to be copied.
    const bool opened = m_openUrl && m_openUrl(m_downloadPageUrl);
    // Success clears the address, failure shows it.
    setDownloadAddress(opened ? QString() : m_downloadPageUrl.toString());
    return opened;
}

// A second failure in a row leaves the same address and sends no signal.
void MenuViewModel::setDownloadAddress(const QString &address) {
    if (m_downloadAddress == address)
        return;
    m_downloadAddress = address;
    emit downloadAddressChanged();
}

} // namespace quillmere
