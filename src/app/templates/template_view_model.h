#pragma once

#include "app_view_model.h"
#include "controllers/todo_controller.h"
#include "color_values.h"
#include "controllers/todo_template_controller.h"
#include "support/undo_center.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

// State and rules of the templates screen (one per opening): the added marks, the three texts of
// the template sheet, adding a task from a template, reordering and saving.
class TemplateViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The store's templates, with each one's colour as a `templateColor` role.
    Q_PROPERTY(QAbstractItemModel *templates READ templatesModel CONSTANT)
    // Ids of the templates from which a task was added during this opening.
    Q_PROPERTY(QVariantList marks READ marks NOTIFY marksChanged)
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY sheetTextsChanged)
    Q_PROPERTY(QString contentText READ contentText WRITE setContentText NOTIFY sheetTextsChanged)
    Q_PROPERTY(QString subtasksText READ subtasksText WRITE setSubtasksText NOTIFY sheetTextsChanged)
    Q_PROPERTY(bool sheetIsNew READ sheetIsNew NOTIFY sheetChanged)
    Q_PROPERTY(int sheetColorIndex READ sheetColorIndex WRITE selectSheetColor NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetColorText READ sheetColorText NOTIFY sheetChanged)
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)

public:
    explicit TemplateViewModel(QObject *parent = nullptr);
    explicit TemplateViewModel(const ScreenServices &services, QObject *parent = nullptr);
    void setStores(TodoController *todos, TodoTemplateController *templates);

    QAbstractItemModel *templatesModel();
    QVariantList marks() const;
    Q_INVOKABLE bool isMarked(qint64 templateId) const { return m_marks.contains(templateId); }

    // The "+" of a row: a task made from the template, sent without waiting; the row is marked.
    Q_INVOKABLE void addTaskFrom(int row);
    // A task as the add sheet makes it: in "now", level 1, above the others, created now.
    static Todo taskFromTemplate(const TodoTemplate &tmpl, qint64 index, const DateTime &createTime);
    // "删除" of the row menu: no confirmation; the template leaves the list at once and "撤销"
    // brings it back for a few seconds, after which the server deletes it.
    Q_INVOKABLE void deleteTemplate(int row);
    static inline const QString kDeletedText = QStringLiteral("模板已删除");
    // A drag: the template at `from` ends up at `to`, its mark with it, and the whole new order
    // is sent without waiting. A move that goes nowhere changes and sends nothing.
    Q_INVOKABLE void moveTemplate(int from, int to);

    // Before the sheet opens: the texts and colour of the template at `row`, or fresh ones (-1).
    Q_INVOKABLE void prepareSheet(int row);
    Q_INVOKABLE void selectSheetColor(int index);
    // "保存": builds the template from the sheet and sends it without waiting.
    Q_INVOKABLE void saveSheet();
    TodoTemplate sheetTemplate() const;

    QString nameText() const { return m_name; }
    void setNameText(const QString &t);
    QString contentText() const { return m_content; }
    void setContentText(const QString &t);
    QString subtasksText() const { return m_subtasks; }
    void setSubtasksText(const QString &t);
    bool sheetIsNew() const { return !m_editingId; }
    int sheetColorIndex() const { return m_colorIndex; }
    QString sheetColorText() const;
    static QVariantList palette();

signals:
    void marksChanged();
    void sheetTextsChanged();
    void sheetChanged();
    // The server refused the sheet's template; its texts are still here.
    void sheetRefused();

private:
    void attach(const ScreenServices &services) override;
    TodoController *todos();
    TodoTemplateController *store();
    void dropMarksOfGoneTemplates();
    QCoro::Task<> sendSheet(std::optional<qint64> id, TodoTemplate tmpl);

    QPointer<TodoController> m_todos;
    QPointer<TodoTemplateController> m_templates;
    QPointer<UndoCenter> m_undo;
    QMetaObject::Connection m_watch;
    ArgbColorModel m_templatesView{QByteArrayLiteral("templateColor")};
    QSet<qint64> m_marks;
    QString m_name, m_content, m_subtasks;
    std::optional<qint64> m_editingId;
    int m_colorIndex = 0;
    // Colour text of the sheet when it is not one of the row (kept as the template had it).
    QString m_colorText;
};

} // namespace quillmere
