#pragma once

#include "ai/ai_helper.h"
#include "app_view_model.h"
#include "screen_services.h"
#include "start_now.h"
#include "controllers/todo_controller.h"
#include "support/navigator.h"
#include "support/notice_center.h"

#include <QCoroTask>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class Clock;

// State and rules of the add-task sheet: the batch text, the colour (red in a fresh sheet), the
// loading veil and the batch add. The sheet calls prepare() each time it opens.
class AddTodoModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE selectColor NOTIFY colorChanged)
    Q_PROPERTY(QString colorText READ colorText NOTIFY colorChanged)
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)
    // The loading veil is up: the emoji request is running; a second add does nothing.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit AddTodoModel(QObject *parent = nullptr);
    explicit AddTodoModel(const ScreenServices &services, QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int selectedIndex() const { return m_selectedIndex; }
    Q_INVOKABLE void selectColor(int index);
    QString colorText() const;
    static QVariantList palette();
    bool busy() const { return m_busy; }

    // A fresh sheet: red, and the text of a batch the server refused last time (else empty).
    Q_INVOKABLE void prepare();
    // The "添加任务" button. Emits closeRequested() when the tasks went off.
    Q_INVOKABLE void add();
    QCoro::Task<bool> addTasks();
    // "马上开始" (and Ctrl+Enter): adds the tasks as add() does, waits for the server to create
    // them, closes the sheet and starts the first in its focus session (startnow::startText).
    // When the server did not create them the text stays in the sheet.
    Q_INVOKABLE void startNow();
    QCoro::Task<startnow::Outcome> startNowTask();
    // The "从模板" button: closes the sheet, then opens the templates screen.
    Q_INVOKABLE void openTemplates();

signals:
    void textChanged();
    void colorChanged();
    void busyChanged();
    void closeRequested();

private:
    void attach(const ScreenServices &services) override;
    void setBusy(bool busy);

    QString m_text;
    int m_selectedIndex = 1;
    bool m_busy = false;
    QPointer<TodoController> m_todos;
    QPointer<AiHelper> m_ai;
    QPointer<NoticeCenter> m_notices;
    QPointer<Navigator> m_navigator;
    const Clock *m_clock = nullptr;
    ScreenServices m_services;
};

} // namespace quillmere
