#pragma once

#include "app_view_model.h"
#include "models/user.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmere {

class AuthController;
class Navigator;
class NoticeCenter;
class UndoCenter;

// The profile ("UserInfoView"): what it shows is read from the session's current user every
// time that changes; the description sheet and the logout button go through the session store.
class UserInfoViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    // The avatar's letter: the name's first user-perceived character, or empty.
    Q_PROPERTY(QString avatarText READ avatarText NOTIFY userChanged)
    Q_PROPERTY(QString registrationDate READ registrationDate NOTIFY userChanged)
    Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY userChanged)
    // A description is on its way to the server.
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    static inline const QString kNoDescription = QStringLiteral("暂无简介");
    static inline const QString kEditorWithoutDescription = QStringLiteral("无个人简介");
    static inline const QString kNotSavedTitle = QStringLiteral("保存失败");
    static inline const QString kNotSavedText = QStringLiteral("个人简介没有保存，请稍后重试");

    explicit UserInfoViewModel(QObject *parent = nullptr);
    explicit UserInfoViewModel(const ScreenServices &services, QObject *parent = nullptr);

    QString userName() const;
    QString avatarText() const;
    // The day the server stamped the account, on the user's own clock: yyyy-MM-dd.
    QString registrationDate() const;
    QString descriptionText() const;
    bool saving() const { return m_saving; }

    // The text the description sheet starts with.
    Q_INVOKABLE QString editorStartText() const;
    // "保存": sends the text exactly as typed; `descriptionSaved` (close the sheet) once the server
    // stored it. When it refused or never answered, the card keeps the old text, a notice says
    // so and `descriptionNotSaved` follows: the sheet stays with what was typed. A press while a
    // save is on its way does nothing.
    Q_INVOKABLE void saveDescription(const QString &text);
    QCoro::Task<bool> save(QString text);
    // "退出登录".
    Q_INVOKABLE void logout();

signals:
    void userChanged();
    void savingChanged();
    void descriptionSaved();
    void descriptionNotSaved();

private:
    void attach(const ScreenServices &services) override;
    void connectAuth();
    const std::optional<User> &user() const;
    QCoro::Task<> saveAndTell(QString text);
    void setSaving(bool saving);
    static QCoro::Task<> logoutAfterPendingDelete(QPointer<UndoCenter> undo, QPointer<AuthController> auth);

    QPointer<AuthController> m_auth;
    QPointer<Navigator> m_navigator;
    QPointer<NoticeCenter> m_notices;
    QPointer<UndoCenter> m_undo;
    bool m_saving = false;
};

} // namespace quillmere
