#pragma once

#include "date_time.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quillmere {

class JsonWriter;

// One step of a task; steps nest to any depth.
struct Subtask {
    std::optional<qint64> id;
    std::optional<QString> content;
    bool isComplete = false;
    std::optional<QList<Subtask>> subtasks; // null stays null, apart from []

    // The fields under their JSON names, in the JSON order (as Todo::forEachField).
    template <typename Visit>
    static void forEachField(Visit &&visit) {
        visit(QLatin1StringView("id"), &Subtask::id);
        visit(QLatin1StringView("content"), &Subtask::content);
        visit(QLatin1StringView("isComplete"), &Subtask::isComplete);
        visit(QLatin1StringView("subtasks"), &Subtask::subtasks);
    }

    static Subtask fromJson(const QJsonObject &json);
    void writeJson(JsonWriter &w) const;
    QByteArray toJson() const;
    bool operator==(const Subtask &other) const;
};

// One task. It is completed when completeTime has a value, whatever its status.
struct Todo {
    enum Status : qint64 { Now = 0, Later = 1 };

    std::optional<QString> name;
    std::optional<qint64> id;
    std::optional<QString> content;
    std::optional<qint64> level;
    std::optional<QList<Subtask>> subtasks; // null stays null, apart from []
    std::optional<DateTime> createTime;
    std::optional<DateTime> completeTime;
    std::optional<qint64> owner;
    std::optional<qint64> status;
    std::optional<qint64> index;
    std::optional<QString> color;
    std::optional<DateTime> startTime;

    bool isCompleted() const { return completeTime.has_value(); }

    // The fields under their JSON names, in the JSON order: the one list that the JSON forms,
    // the QML map and the bundle text reader walk. `visit(name, &Todo::member)` for each.
    template <typename Visit>
    static void forEachField(Visit &&visit) {
        visit(QLatin1StringView("name"), &Todo::name);
        visit(QLatin1StringView("id"), &Todo::id);
        visit(QLatin1StringView("content"), &Todo::content);
        visit(QLatin1StringView("level"), &Todo::level);
        visit(QLatin1StringView("subtasks"), &Todo::subtasks);
        visit(QLatin1StringView("createTime"), &Todo::createTime);
        visit(QLatin1StringView("completeTime"), &Todo::completeTime);
        visit(QLatin1StringView("owner"), &Todo::owner);
        visit(QLatin1StringView("status"), &Todo::status);
        visit(QLatin1StringView("index"), &Todo::index);
        visit(QLatin1StringView("color"), &Todo::color);
        visit(QLatin1StringView("startTime"), &Todo::startTime);
    }

    static Todo fromJson(const QJsonObject &json);
    void writeJson(JsonWriter &w) const;
    QByteArray toJson() const;
    bool operator==(const Todo &other) const = default;
};

void writeSubtaskList(JsonWriter &w, const std::optional<QList<Subtask>> &list);
std::optional<QList<Subtask>> readSubtaskList(const QJsonObject &json);

// The forms QML reads: maps keyed by the JSON field names; a field without a value is an
// invalid QVariant (undefined in QML), date-times are QDateTime. Steps nest under "subtasks" to
// any depth; a task or step whose list is null has an invalid "subtasks", apart from [].
QVariantMap subtaskToVariant(const Subtask &subtask);
QVariant subtasksToVariant(const std::optional<QList<Subtask>> &subtasks);
QVariantMap todoToVariant(const Todo &todo);

} // namespace quillmere
