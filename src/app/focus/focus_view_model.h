#pragma once

#include "ai/streaming_text.h"
#include "app_view_model.h"
#include "controllers/todo_controller.h"
#include "focus_steps.h"
#include "press_guard.h"
#include "support/navigator.h"
#include "support/undo_center.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class CompletionFlow;

// The focus session on one task (the screen "FocusView"). It works on the very task object the
// store's list holds, found by id, and sends every change with updateTodo without waiting.
// What it shows is taken from the task when the store's list changes, focus mode is switched or
// the breakdown starts or ends, so a step finished in focus mode stays on screen until the
// server has stored it.
class FocusViewModel : public AppViewModel, private BackStep {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 todoId READ todoId WRITE setTodoId NOTIFY todoIdChanged)
    Q_PROPERTY(bool present READ present NOTIFY viewChanged)
    Q_PROPERTY(QString name READ name NOTIFY viewChanged)
    Q_PROPERTY(QString content READ content NOTIFY viewChanged)
    Q_PROPERTY(QColor taskColor READ taskColor NOTIFY viewChanged)
    // The top-level steps: maps with "content" and "isComplete".
    Q_PROPERTY(QVariantList steps READ steps NOTIFY viewChanged)
    Q_PROPERTY(int total READ total NOTIFY viewChanged)
    Q_PROPERTY(int done READ done NOTIFY viewChanged)
    Q_PROPERTY(bool hasSteps READ hasSteps NOTIFY viewChanged)
    Q_PROPERTY(bool allDone READ allDone NOTIFY viewChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY viewChanged)
    Q_PROPERTY(bool hasCurrentStep READ hasCurrentStep NOTIFY viewChanged)
    Q_PROPERTY(QString currentStepText READ currentStepText NOTIFY viewChanged)
    // Changes whenever another step becomes the current one (its path in the tree, or empty).
    Q_PROPERTY(QString currentStepKey READ currentStepKey NOTIFY viewChanged)
    Q_PROPERTY(bool isFocusMode READ isFocusMode WRITE setFocusMode NOTIFY focusModeChanged)
    Q_PROPERTY(QString title READ title NOTIFY focusModeChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY generatingChanged)
    // A step change is on its way to the server; step controls ignore presses until it ends.
    Q_PROPERTY(bool savingSteps READ savingSteps NOTIFY savingStepsChanged)
    // The breakdown's live answer, shown while it streams in.
    Q_PROPERTY(quillmere::StreamingText *answer READ answer CONSTANT)

public:
    static constexpr int kClearFocusDelayMs = 100;
    // The notice of a step change the server did not store.
    static inline const QString kNotSavedTitle = QStringLiteral("保存失败");
    static inline const QString kNotSavedText = QStringLiteral("步骤没有保存");
    static inline const QString kStepDeletedText = QStringLiteral("步骤已删除");

    explicit FocusViewModel(QObject *parent = nullptr);
    explicit FocusViewModel(const ScreenServices &services, QObject *parent = nullptr);
    ~FocusViewModel() override;

    qint64 todoId() const { return m_todoId; }
    void setTodoId(qint64 id);
    bool present() const { return m_present; }
    QString name() const { return m_name; }
    QString content() const { return m_content; }
    QColor taskColor() const { return m_color; }
    QVariantList steps() const { return m_steps; }
    int total() const { return m_counts.total; }
    int done() const { return m_counts.done; }
    bool hasSteps() const { return m_counts.hasSteps(); }
    bool allDone() const { return m_counts.allDone(); }
    qreal progress() const { return m_counts.total ? qreal(m_counts.done) / m_counts.total : 0; }
    bool hasCurrentStep() const { return m_hasCurrent; }
    QString currentStepText() const { return m_currentText; }
    QString currentStepKey() const { return m_currentKey; }
    bool isFocusMode() const { return m_focusMode; }
    void setFocusMode(bool on);
    QString title() const;
    bool isGenerating() const;
    bool savingSteps() const { return m_press.busy(); }
    StreamingText *answer() const { return m_answer; }

    // Every step change below is shown at once (but finishing in focus mode), sent, and put back
    // with the "步骤没有保存" notice when the server does not store it. One change at a time:
    // presses while one is on its way are ignored, and so are presses within a double-click
    // interval of another step moving into their place.

    // The check button of the card at `row`: flips the step. A step just finished earns an award
    // of 1 to 20 (hundredths of a point) without the count-up, once the server has stored it;
    // unfinishing takes nothing back.
    Q_INVOKABLE void toggleStep(int row);
    // The round button of focus mode: finishes the step on screen for an award of 50 to 100.
    Q_INVOKABLE void finishCurrentStep();
    Q_INVOKABLE void deleteStep(int row);
    // A drag by the handle: the step at `from` ends up at `to` (both as the handle reports them).
    Q_INVOKABLE void moveStep(int from, int to);
    // The same drag with the drop counted as a gap with the step still in its old place.
    void dropStep(int from, int gap);
    // The step editor's text (what was typed last, when the server did not store it), and its
    // "保存修改".
    Q_INVOKABLE QString editorText() const;
    // Returns false when the change was not taken (another is on its way).
    Q_INVOKABLE bool saveEditor(const QString &text);
    // "开始专注模式".
    Q_INVOKABLE void startFocusMode() { setFocusMode(true); }
    // "直接完成" and "完成主任务": the completion flow; once the task is completed the screen
    // closes, whatever notice is showing. `context` is an item of the screen.
    Q_INVOKABLE void complete(QObject *context);
    Q_INVOKABLE void completeMainTask(QObject *context);
    // The rest of the completion, once the flow has ended with `completed`.
    void afterCompletion(bool completed);

    TodoPtr task() const;

signals:
    void todoIdChanged();
    void viewChanged();
    void focusModeChanged();
    void generatingChanged();
    void savingStepsChanged();

private:
    void attach(const ScreenServices &services) override;
    void connectStore();
    // Adopts the screen's navigator entry: going back (the back arrow, Esc) asks stepBack first.
    void adoptScreen();
    // Leaves focus mode and stays; or else lets the screen close and clears the focus shortly after.
    bool stepBack() override;
    void redraw();
    void redrawFromTask();
    // Puts the task object back into its slot so that every view of the list redraws now.
    void republish(const TodoPtr &t);
    // What a stored step change pays (hundredths of a point); nothing when `max` is 0.
    struct Award {
        qint64 max = 0;
        qint64 min = 0;
    };
    // Applies `change` to the task (it returns no award when it changed nothing) and stores the
    // steps; see above.
    using StepChange = std::function<std::optional<Award>(Todo &)>;
    // `draft` is the step editor's text when the change is its save.
    // `onStored` runs once the server has stored the change.
    bool changeSteps(const QString &what, const StepChange &change, bool showNow,
                     std::optional<QString> draft = std::nullopt, std::function<void()> onStored = {});
    QCoro::Task<> storeSteps(TodoPtr t, std::optional<QList<Subtask>> before, Award award,
                             std::optional<QString> draft, std::function<void()> onStored);
    void setSavingSteps(bool saving);
    QCoro::Task<> runCompletion(QPointer<QObject> context, TodoPtr t);

    QPointer<TodoController> m_todos;
    QPointer<Navigator> m_navigator;
    QPointer<CompletionFlow> m_flow;
    QPointer<UndoCenter> m_undo;
    StreamingText *m_answer;
    qint64 m_todoId = -1;
    bool m_focusMode = false;
    // Step controls: one change at a time, and no press on a step that has just moved into place.
    PressGuard m_press;
    QStringList m_shownSteps;
    // What was typed in the step editor when the server did not store it: the editor opens with it.
    std::optional<QString> m_editorDraft;
    bool m_present = false;
    QString m_name;
    QString m_content;
    QColor m_color;
    QVariantList m_steps;
    focussteps::Counts m_counts;
    bool m_hasCurrent = false;
    QString m_currentText;
    QString m_currentKey;
};

} // namespace quillmere
