#pragma once

#include "app_view_model.h"
#include "controllers/record_list_model.h"

#include <QCoroTask>

#include "models/tip.h"
#include "press_guard.h"
#include "support/undo_center.h"
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class Navigator;
class NoticeCenter;
class RewardController;
class TodoController;
struct Tip;

// The tips editor ("TipEditView"): adds, edits and deletes the task store's tips and sends the
// whole list after each change. The list on screen keeps a change the server refused, and a
// notice says so (the next fetch would otherwise undo it silently).
class TipEditViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmere::RecordListModelBase *tips READ tipsModel NOTIFY servicesChanged)
    // A change is on its way to the server: saves and deletes are ignored until it has answered.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static inline const QString kIncompleteTitle = QStringLiteral("提示");
    static inline const QString kIncompleteText = QStringLiteral("请填写完整信息");
    static inline const QString kDeletedTitle = QStringLiteral("已删除");
    static inline const QString kDeletedText = QStringLiteral("该贴士已移除");
    static inline const QString kNotSavedTitle = QStringLiteral("保存失败");
    static inline const QString kNotSavedText = QStringLiteral("小贴士没有保存，请稍后重试");

    explicit TipEditViewModel(QObject *parent = nullptr);
    explicit TipEditViewModel(const ScreenServices &services, QObject *parent = nullptr);

    RecordListModelBase *tipsModel() const;
    bool busy() const { return m_press.busy(); }

    // The sheet's save button: `position` is the edited tip's, -1 for a new one. Blank texts
    // give the notice and change nothing (false; the sheet stays). Otherwise the list changes at
    // once, is sent, and `saved` follows when the server has answered (close the sheet then).
    Q_INVOKABLE bool save(int position, const QString &content, const QString &confirmation);
    // A second press while a change is on its way does nothing (it would store the tip twice).
    // The card's delete button: removes the tip at once and sends the list; the "deleted" notice
    // shows once the server stored it, with "撤销", which writes the list back with the tip in
    // its place. A press within a double-click interval of a delete is
    // ignored too: it would land on the card that moved up.
    Q_INVOKABLE void deleteTip(int position);

signals:
    void servicesChanged();
    void saved();
    void busyChanged();

private:
    void attach(const ScreenServices &services) override;
    struct Removed {
        int position = 0;
        Tip tip;
    };
    // `removed`: the send is of a delete, and what it removed.
    QCoro::Task<> send(std::optional<Removed> removed);
    bool acceptPress(const QString &what);
    void setBusy(bool busy);

    QPointer<TodoController> m_todos;
    QPointer<RewardController> m_rewards;
    QPointer<NoticeCenter> m_notices;
    QPointer<Navigator> m_navigator;
    QPointer<UndoCenter> m_undo;
    PressGuard m_press;
};

} // namespace quillmere
