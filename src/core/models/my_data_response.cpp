/*
 * Turns the account bundle into records and back into JSON. Text is first offered to
 * bundletext::read; when that gives no bundle, it is decoded to an object and goes through
 * fromJson to fromJsonStrict, which hands each list to the reader of its element type. A failed
 * strict read ends in empty(clock). Writing runs the other way, with each record appending itself
 * to the same JsonWriter.
 */
#include "my_data_response.h"

#include "bundle_text.h"
#include "json_read.h"
#include "support/app_error.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/json_writer.h"

#include <algorithm>

namespace quillmere {

using namespace jsonread;
using L = QLatin1StringView;

void sortTemplatesForBundle(QList<TodoTemplate> &templates) {
    // A stable merge sort: the comparison is not a strict weak order when indices are
    // missing, and a merge sort stays well-defined with such a comparison.
    std::stable_sort(templates.begin(), templates.end(), [](const TodoTemplate &a, const TodoTemplate &b) {
        // Example: index 3 against a missing one is 3 < 0, false, and the reverse is false too, so
        // the two keep their order; index -1 does count as less than a missing one.
        if (!a.index)
            return false;
        return *a.index < b.index.value_or(0);
    });
}

MyDataResponse MyDataResponse::fromJsonStrict(const QJsonObject &json) {
    MyDataResponse r;
    // A missing or null list leaves the field empty; a value of another type throws. The three
    // lists below follow the same rule.
    if (const auto templates = optArray(json, L("todoTemplates")))
        r.todoTemplates = recordList<TodoTemplate>(*templates, L("todoTemplates"));
    sortTemplatesForBundle(r.todoTemplates);
    // Required although the field is optional: the null that writeJson writes for a bundle without
    // a user throws here.
    r.user = User::fromJson(reqObject(json, L("user")));
    if (const auto items = optArray(json, L("items")))
        r.items = recordList<Todo>(*items, L("items"));
    if (const auto rewards = optArray(json, L("rewardItems")))
        r.rewardItems = recordList<RewardItem>(*rewards, L("rewardItems"));
    if (const auto pools = optArray(json, L("rewardPools")))
        r.rewardPools = recordList<RewardPool>(*pools, L("rewardPools"));
    r.time = reqDateTime(json, L("time"));
    return r;
}

MyDataResponse MyDataResponse::fromJson(const QJsonObject &json, const Clock &clock) {
    try {
        return fromJsonStrict(json);
    } catch (const AppError &error) {
        console(QStringLiteral("Error parsing MyDataResponse: ") + error.toString());
    }
    return empty(clock);
}

MyDataResponse MyDataResponse::fromJsonText(const QByteArray &text, const Clock &clock) {
    if (auto bundle = bundletext::read(text))
        return std::move(*bundle);
    // decodeObject runs before fromJson's try block is entered, so text that holds no object
    // throws to the caller instead of giving the empty bundle.
    return fromJson(decodeObject(text), clock);
}

MyDataResponse MyDataResponse::empty(const Clock &clock) {
    MyDataResponse r;
    r.time = DateTime::nowLocal(clock);
    return r;
}

// The time is left out of the test because empty() stamps it.
bool MyDataResponse::isEmptyBundle() const {
    return !user && items.isEmpty() && todoTemplates.isEmpty() && rewardItems.isEmpty() && rewardPools.isEmpty();
}

void MyDataResponse::writeJson(JsonWriter &w) const {
    w.beginObject();
    w.key(L("user"));
    if (user)
        user->writeJson(w);
    else
        w.null();
    w.key(L("items"));
    w.beginArray();
    for (const Todo &t : items)
        t.writeJson(w);
    w.endArray();
    w.key(L("todoTemplates"));
    w.beginArray();
    for (const TodoTemplate &t : todoTemplates)
        t.writeJson(w);
    w.endArray();
    w.key(L("rewardItems"));
    w.beginArray();
    for (const RewardItem &r : rewardItems)
        r.writeJson(w);
    w.endArray();
    w.key(L("rewardPools"));
    w.beginArray();
    for (const RewardPool &p : rewardPools)
        p.writeJson(w);
    w.endArray();
    w.key(L("time"));
    w.value(time.toIso());
    w.endObject();
}

QByteArray MyDataResponse::toJson() const {
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace quillmere
