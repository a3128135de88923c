/*
 * Checks how tasks, templates, users, rewards and the bundle that holds them are read from JSON
 * and written back. Single records are strict and throw an AppError on a wrong type or a missing
 * required field; the bundle's ordinary reader catches that, prints one line and gives an empty
 * bundle. A second reader takes the bundle straight from its bytes and gives up on anything
 * unusual, which then goes through the JSON tree. The largest test runs both ways over the same
 * texts and demands the same result, error and console output.
 */
#include "models/bundle_text.h"
#include "models/json_read.h"
#include "models/my_data_response.h"
#include "models/todo.h"
#include "support/app_error.h"
#include "support/clock.h"
#include "support/console.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace quillmere;

namespace {

// Text that does not parse gives an empty object, not an error, so a typo in a test's JSON shows
// up as missing fields.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Complete on purpose, as most bundles below are built around it. It also carries a password,
// which reading must ignore, and a time with microseconds.
const char *kUserJson = R"({"id":3,"userDescription":"爱拖延","name":"li","createTime":"2026-12-01T02:00:00",
  "focusItemId":7,"lastFocusTime":"2026-12-14T01:00:00.123456","points":1520,"password":"secret",
  "tips":[{"content":"先做五分钟","confirmation":"好的"}]})";

// The keys of a JSON object text in the order they were written.
QStringList keyOrder(const QByteArray &json) {
    // The bytes are scanned by hand because QJsonObject sorts its keys and would lose the order.
    QStringList keys;
    int depth = 0;
    bool inString = false;
    QString current;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                // The byte after a backslash is taken along unseen, so an escaped quote does not
                // end the string.
                current += QLatin1Char(json[++i]);
            } else if (c == '"') {
                inString = false;
                int j = i + 1;
                // A string is a top-level key only at depth 1 and directly before a colon. Values
                // fail the second test, and strings inside a list or a nested object are at depth
                // 2 or more. A space before the colon would hide the key, so this fits compact
                // output only.
                if (depth == 1 && j < json.size() && json[j] == ':')
                    keys << current;
            } else {
                current += QLatin1Char(c);
            }
        } else if (c == '"') {
            inString = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}


// What reading a bundle text gives: the bundle as written back, the error, the console lines,
// and whether the strings that hold nothing are null or empty.
struct ReadOutcome {
    QByteArray written;
    QString error;
    QStringList console;
    // QString treats null and empty as equal, so comparing the records would not show a difference
    // between the two readers here; this list does.
    QList<bool> nullStrings;

    bool operator==(const ReadOutcome &) const = default;
};

// Takes the reading as a callable so that everything it does, decoding included, happens while the
// console is captured and errors are caught.
template <typename Read>
ReadOutcome readOutcome(Read read) {
    ReadOutcome out;
    ConsoleCapture console;
    try {
        const MyDataResponse r = read();
        out.written = r.toJson();
        // The strings are optional, so the loop first asks whether there is a value at all and
        // then whether it is empty. A bundle without such strings leaves the list empty.
        for (const Todo &t : r.items)
            for (const auto *s : {&t.name, &t.content, &t.color})
                if (*s && (*s)->isEmpty())
                    out.nullStrings << (*s)->isNull();
    } catch (const AppError &error) {
        // When reading throws, the written text and the list stay empty, and the error's text is
        // what gets compared.
        out.error = error.toString();
    }
    // Taken after the catch, so lines printed before an error count too.
    out.console = console.lines();
    return out;
}

// A bundle text around the given task list (and other members).
QByteArray bundleText(const QByteArray &items, const QByteArray &more = {}) {
    // Both parts are pasted in as they are: tasks need commas between them, and further members
    // must begin with one. User and time are valid, so only what a test adds can make the bundle
    // fail.
    return QByteArray(R"({"user":)") + kUserJson + R"(,"time":"2026-12-14T01:00:00","items":[)" + items + "]" +
           more + "}";
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
    }

    void todoReadsEveryField() {
        const Todo t = Todo::fromJson(obj(R"({"name":"📚 读书","id":42,"content":"notes","level":3,
            "subtasks":[{"id":null,"content":"打开书","isComplete":true,"subtasks":[{"content":"找书","isComplete":false}]}],
            "createTime":"2026-12-14T01:02:03.456","completeTime":"2026-12-14T21:00:00","owner":9,"status":1,
            "index":5,"color":"4294198070","startTime":"2026-12-14T02:00:00Z"})"));
        QCOMPARE(t.name, QStringLiteral("📚 读书"));
        QCOMPARE(t.id, 42);
        QCOMPARE(t.level, 3);
        QVERIFY(t.subtasks);
        QCOMPARE(t.subtasks->size(), 1);
        QCOMPARE(t.subtasks->at(0).content, QStringLiteral("打开书"));
        QVERIFY(t.subtasks->at(0).isComplete);
        QCOMPARE(t.subtasks->at(0).subtasks->at(0).content, QStringLiteral("找书"));
        // Three forms of a step's own list occur in these tests: filled, empty and null. A missing
        // key reads as null.
        QVERIFY(!t.subtasks->at(0).subtasks->at(0).subtasks); // missing stays null
        QVERIFY(t.isCompleted());
        QCOMPARE(t.status, 1);
        QCOMPARE(t.index, 5);
        // The Z makes this time UTC, while createTime, written without a zone, is local.
        QVERIFY(t.startTime->isUtc());
        QVERIFY(t.createTime->isLocal());
    }

    void todoWritesTwelveKeysInOrder() {
        Todo t;
        t.name = QStringLiteral("a");
        const QByteArray json = t.toJson();
        // The order is part of the written form, so the keys are compared as a list and not as a
        // set.
        QCOMPARE(keyOrder(json), (QStringList{"name", "id", "content", "level", "subtasks", "createTime",
                                              "completeTime", "owner", "status", "index", "color", "startTime"}));
        // Fields without a value are written as null, not left out.
        QCOMPARE(json, QByteArray(R"({"name":"a","id":null,"content":null,"level":null,"subtasks":null,)"
                                  R"("createTime":null,"completeTime":null,"owner":null,"status":null,)"
                                  R"("index":null,"color":null,"startTime":null})"));
    }

    void nullSubtasksStayApartFromEmpty() {
        const Todo withNull = Todo::fromJson(obj(R"({"subtasks":null})"));
        QVERIFY(!withNull.subtasks.has_value());
        // Null and [] must also survive the way back out, so both directions are checked for both
        // forms.
        QVERIFY(withNull.toJson().contains(R"("subtasks":null)"));

        const Todo withEmpty = Todo::fromJson(obj(R"({"subtasks":[]})"));
        QVERIFY(withEmpty.subtasks.has_value());
        QVERIFY(withEmpty.subtasks->isEmpty());
        QVERIFY(withEmpty.toJson().contains(R"("subtasks":[])"));
    }

    void todoFormForQmlKeepsTheFieldNamesAndNestsTheSteps() {
        const Todo t = Todo::fromJson(obj(R"({"name":"写周报","id":42,"level":2,"subtasks":[
            {"content":"打开文档","isComplete":true,"subtasks":null},
            {"id":5,"content":"列提纲","isComplete":false,"subtasks":[
                {"content":"第一节","isComplete":false,"subtasks":[{"content":"标题","isComplete":true}]}]},
            {"content":"","isComplete":false,"subtasks":[]}],
            "createTime":"2026-12-01T02:00:00.250","startTime":"2026-12-14T02:00:00Z","color":"4294198070"})"));
        const QVariantMap form = todoToVariant(t);
        QStringList keys = form.keys();
        // Comparing with the keys of the JSON form means that a field added to one form and
        // forgotten in the other fails here. Both lists are sorted, as only the names matter.
        QStringList jsonKeys = QJsonDocument::fromJson(t.toJson()).object().keys();
        keys.sort();
        jsonKeys.sort();
        QCOMPARE(keys, jsonKeys);
        QCOMPARE(form.value("name").toString(), QStringLiteral("写周报"));
        QVERIFY(!form.value("content").isValid()); // none is undefined in QML
        // QDateTime goes down to milliseconds only, so the sample uses .250 and nothing finer;
        // otherwise the comparison at the end could not hold.
        QCOMPARE(form.value("createTime").toDateTime(), QDateTime(QDate(2026, 12, 1), QTime(2, 0, 0, 250)));
        QCOMPARE(form.value("startTime").toDateTime().timeSpec(), Qt::UTC);

        const QVariantList steps = form.value("subtasks").toList();
        QCOMPARE(steps.size(), 3);
        const QVariantMap first = steps.at(0).toMap();
        QCOMPARE(first.value("content").toString(), QStringLiteral("打开文档"));
        QCOMPARE(first.value("isComplete").toBool(), true);
        // The first step has no id in the JSON, yet the key is there in the form with an invalid
        // value, as the list of four keys below confirms.
        QVERIFY(!first.value("id").isValid());
        QVERIFY(!first.value("subtasks").isValid()); // null stays apart from []
        QVERIFY(steps.at(2).toMap().value("subtasks").isValid());
        QVERIFY(steps.at(2).toMap().value("subtasks").toList().isEmpty());
        QStringList stepKeys = first.keys();
        stepKeys.sort();
        QCOMPARE(stepKeys, (QStringList{"content", "id", "isComplete", "subtasks"}));
        // Three levels down.
        const QVariantMap deepest = steps.at(1).toMap().value("subtasks").toList().at(0).toMap()
                                        .value("subtasks").toList().at(0).toMap();
        QCOMPARE(deepest.value("content").toString(), QStringLiteral("标题"));
        QCOMPARE(deepest.value("isComplete").toBool(), true);
        QCOMPARE(steps.at(1).toMap().value("id").toLongLong(), 5);

        // What QML hands back in this form reads as the same task.
        QCOMPARE(Todo::fromJson(QJsonObject::fromVariantMap(form)), t);
    }

    void strictTypes_data() {
        QTest::addColumn<QByteArray>("json");
        // Nothing is converted: a number in quotes is no number, and a color given as a number is
        // no text.
        QTest::newRow("id as string") << QByteArray(R"({"id":"42"})");
        QTest::newRow("id fractional") << QByteArray(R"({"id":4.5})");
        QTest::newRow("name as number") << QByteArray(R"({"name":5})");
        QTest::newRow("color as number") << QByteArray(R"({"color":4294198070})");
        QTest::newRow("bad date") << QByteArray(R"({"createTime":"yesterday"})");
        QTest::newRow("subtasks object") << QByteArray(R"({"subtasks":{}})");
        QTest::newRow("subtask without isComplete") << QByteArray(R"({"subtasks":[{"content":"x"}]})");
        // The outer step is complete, so the error can only come from checking the steps inside
        // it.
        QTest::newRow("nested subtask without isComplete")
            << QByteArray(R"({"subtasks":[{"isComplete":true,"subtasks":[{"content":"x"}]}]})");
        QTest::newRow("subtask not an object") << QByteArray(R"({"subtasks":["x"]})");
        QTest::newRow("isComplete as number") << QByteArray(R"({"subtasks":[{"isComplete":1}]})");
    }

    void strictTypes() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(AppError, Todo::fromJson(QJsonDocument::fromJson(json).object()));
    }

    void templateForms() {
        const TodoTemplate t = TodoTemplate::fromJson(obj(R"({"name":"晨跑","index":2})"));
        QVERIFY(t.subtasks.isEmpty()); // missing subtasks reads as an empty list
        QVERIFY(!t.id);
        const QByteArray json = t.toJson();
        // A template without an id leaves the key out, whereas a task writes null for it. Once an
        // id is set, it is written first.
        QVERIFY(!json.contains("\"id\""));
        QCOMPARE(keyOrder(json), (QStringList{"name", "content", "subtasks", "color", "index"}));

        TodoTemplate stored = t;
        stored.id = 8;
        QCOMPARE(keyOrder(stored.toJson()), (QStringList{"id", "name", "content", "subtasks", "color", "index"}));

        // One element that is not a string spoils the list, while null for the whole list reads as
        // empty.
        QVERIFY_THROWS_EXCEPTION(AppError, TodoTemplate::fromJson(obj(R"({"subtasks":["a",1]})")));
        QVERIFY(TodoTemplate::fromJson(obj(R"({"subtasks":null})")).subtasks.isEmpty());
    }

    void userIgnoresPasswordAndNeedsItsFields() {
        const User u = User::fromJson(obj(kUserJson));
        QCOMPARE(u.id, 3);
        QCOMPARE(u.points, 1520);
        QCOMPARE(u.tips.size(), 1);
        // Of the fraction .123456 the last three digits are the microseconds.
        QCOMPARE(u.lastFocusTime.microsecond(), 456);
        const QByteArray json = u.toJson();
        QVERIFY(!json.contains("password"));
        QVERIFY(!json.contains("secret"));
        QCOMPARE(keyOrder(json), (QStringList{"id", "userDescription", "name", "createTime", "focusItemId",
                                              "lastFocusTime", "points", "tips"}));

        // These six are required. The description and the tips are not in the list, and null tips
        // are shown below to read as none.
        for (const char *key : {"id", "name", "createTime", "focusItemId", "lastFocusTime", "points"}) {
            QJsonObject o = obj(kUserJson);
            o.remove(QLatin1String(key));
            // A lambda turns the throw into a bool so that a failure can name the key; otherwise
            // the loop would not tell which of the six was accepted.
            QVERIFY2(([&] {
                         try {
                             User::fromJson(o);
                         } catch (const AppError &) {
                             return true;
                         }
                         return false;
                     })(),
                     key);
            // The key was removed above, so this puts it back as null: both missing and null must
            // be refused.
            o.insert(QLatin1String(key), QJsonValue::Null);
            QVERIFY_THROWS_EXCEPTION(AppError, User::fromJson(o));
        }
        QJsonObject noTips = obj(kUserJson);
        noTips.insert(QStringLiteral("tips"), QJsonValue::Null);
        QVERIFY(User::fromJson(noTips).tips.isEmpty());
    }

    void rewardForms() {
        const RewardPool p = RewardPool::fromJson(obj(R"({"id":1,"rewards":["奶茶","电影"],"owner":3})"));
        QCOMPARE(p.rewards, (QStringList{"奶茶", "电影"}));
        QCOMPARE(p.toJson(), QByteArray(R"({"id":1,"rewards":["奶茶","电影"],"owner":3})"));
        // A pool needs its list, missing or null, unlike a template's steps, which then read as
        // empty.
        QVERIFY_THROWS_EXCEPTION(AppError, RewardPool::fromJson(obj(R"({"id":1})")));
        QVERIFY_THROWS_EXCEPTION(AppError, RewardPool::fromJson(obj(R"({"rewards":null})")));

        const RewardItem r = RewardItem::fromJson(obj(R"({"name":"奶茶","id":2,"level":0,"owner":3})"));
        QCOMPARE(r.toJson(), QByteArray(R"({"name":"奶茶","id":2,"level":0,"owner":3})"));
        QCOMPARE(Tip{}.toJson(), QByteArray(R"({"content":null,"confirmation":null})"));
    }

    void bundleListsDefaultToEmpty() {
        ConsoleCapture console;
        const ManualClock clock;
        const MyDataResponse r = MyDataResponse::fromJson(
            obj((QByteArray(R"({"user":)") + kUserJson + R"(,"time":"2026-12-14T01:00:00"})").constData()), clock);
        QVERIFY(r.user);
        QVERIFY(r.items.isEmpty() && r.todoTemplates.isEmpty() && r.rewardItems.isEmpty() && r.rewardPools.isEmpty());
        // Missing lists are normal and must not print anything; the console is where the ordinary
        // reader reports failures.
        QVERIFY(console.lines().isEmpty());
    }

    void bundleTemplatesSortedByIndex() {
        const ManualClock clock;
        const MyDataResponse r = MyDataResponse::fromJson(obj((QByteArray(R"({"user":)") + kUserJson +
                                                               R"(,"time":"2026-12-14T01:00:00","todoTemplates":[
            {"name":"c","index":3},{"name":"a","index":1},{"name":"b","index":2}]})")
                                                                  .constData()),
                                                          clock);
        // The templates arrive with the indexes 3, 1, 2 and must come out as 1, 2, 3, so the order
        // in the text does not matter.
        QStringList names;
        for (const auto &t : r.todoTemplates)
            names << *t.name;
        QCOMPARE(names, (QStringList{"a", "b", "c"}));
    }

    void badBundleGivesTheEmptyBundle_data() {
        QTest::addColumn<QByteArray>("json");
        const QByteArray user = kUserJson;
        QTest::newRow("no user") << QByteArray(R"({"time":"2026-12-14T01:00:00"})");
        QTest::newRow("null user") << QByteArray(R"({"user":null,"time":"2026-12-14T01:00:00"})");
        QTest::newRow("no time") << QByteArray(R"({"user":)" + user + "}");
        QTest::newRow("bad time") << QByteArray(R"({"user":)" + user + R"(,"time":"noon"})");
        // The first task is valid. One bad task still costs the whole bundle: nothing is kept in
        // part.
        QTest::newRow("one bad task") << QByteArray(R"({"user":)" + user +
                                                    R"(,"time":"2026-12-14T01:00:00","items":[{"id":1},{"id":"2"}]})");
        QTest::newRow("subtask without isComplete")
            << QByteArray(R"({"user":)" + user +
                          R"(,"time":"2026-12-14T01:00:00","items":[{"id":1,"subtasks":[{"content":"x"}]}]})");
        QTest::newRow("pool without rewards")
            << QByteArray(R"({"user":)" + user + R"(,"time":"2026-12-14T01:00:00","rewardPools":[{"id":1}]})");
        QTest::newRow("items not a list") << QByteArray(R"({"user":)" + user +
                                                        R"(,"time":"2026-12-14T01:00:00","items":{}})");
    }

    void badBundleGivesTheEmptyBundle() {
        QFETCH(QByteArray, json);
        ConsoleCapture console;
        ManualClock clock(1'797'206'400LL * 1'000'000);
        const MyDataResponse r = MyDataResponse::fromJson(QJsonDocument::fromJson(json).object(), clock);
        QVERIFY(r.isEmptyBundle());
        // The empty bundle takes its time from the clock passed in, here a fixed one, so the value
        // can be compared exactly.
        QCOMPARE(r.time, DateTime::nowLocal(clock));
        QCOMPARE(console.lines().size(), 1);
        QVERIFY(console.lines().first().startsWith(QStringLiteral("Error parsing MyDataResponse: ")));
        // The strict reader gets the same input and lets the error out instead of printing it.
        QVERIFY_THROWS_EXCEPTION(AppError, MyDataResponse::fromJsonStrict(QJsonDocument::fromJson(json).object()));
    }

    void bundleRoundTrip() {
        MyDataResponse r;
        r.user = User::fromJson(obj(kUserJson));
        Todo open;
        // The values are chosen to be hard to carry: a joined emoji, quotes, a backslash, a
        // newline and a tab, microseconds, one UTC time among local ones, an empty list of steps
        // and a nested step without an id.
        open.name = QStringLiteral("👨‍👩‍👧 家务");
        open.id = 1;
        open.subtasks = QList<Subtask>{};
        open.createTime = DateTime::local(2026, 12, 14, 1, 2, 3, 456'789);
        open.index = 2;
        open.color = QStringLiteral("4294198070");
        Todo done;
        done.id = 2;
        done.name = QStringLiteral("quote \" backslash \\ newline \n tab \t");
        done.completeTime = DateTime::local(2026, 12, 14, 21, 0);
        done.startTime = DateTime::utc(2026, 12, 14, 1, 0);
        Subtask step;
        step.content = QStringLiteral("第一步");
        step.subtasks = QList<Subtask>{Subtask{std::nullopt, QStringLiteral("嵌套"), true, std::nullopt}};
        done.subtasks = QList<Subtask>{step};
        r.items = {open, done};
        TodoTemplate t1;
        t1.id = 5;
        t1.index = 1;
        t1.subtasks = {QStringLiteral("a"), QStringLiteral("b")};
        r.todoTemplates = {t1};
        r.rewardItems = {RewardItem{QStringLiteral("奶茶"), 3, 0, 3}};
        r.rewardPools = {RewardPool{1, {QStringLiteral("电影")}, 3}};
        r.time = DateTime::local(2026, 12, 14, 1, 0, 0, 1);

        const QByteArray json = r.toJson();
        QCOMPARE(keyOrder(json),
                 (QStringList{"user", "items", "todoTemplates", "rewardItems", "rewardPools", "time"}));
        ConsoleCapture console;
        const ManualClock clock;
        const MyDataResponse back = MyDataResponse::fromJson(QJsonDocument::fromJson(json).object(), clock);
        // Checked before the bundles are compared, because a failed read would print its reason
        // and return an empty bundle.
        QVERIFY(console.lines().isEmpty());
        QCOMPARE(back, r);
        // The bytes are compared as well: null and empty strings, for one, count as equal in the
        // records but are written differently.
        QCOMPARE(back.toJson(), json);
    }

    // fromJsonText reads ordinary text itself and hands anything else to the JSON tree readers;
    // either way it must give what fromJson(decodeObject(text)) gives, errors included.
    void textReaderMatchesTreeReader_data() {
        QTest::addColumn<QByteArray>("json");
        // Getting the right result is not enough: without this column the direct reader could give
        // up on everything and no comparison would notice.
        QTest::addColumn<bool>("readDirectly"); // false: left to the tree readers

        const QByteArray task =
            R"({"name":"📚 读书","id":42,"content":"第一行\n第二行","level":3,"subtasks":[{"id":1,"content":"a",)"
            R"("isComplete":true,"subtasks":[{"id":null,"content":"更小","isComplete":false,"subtasks":null}]}],)"
            R"("createTime":"2026-12-14T08:30:15.123456","completeTime":null,"owner":1,"status":0,"index":7,)"
            R"("color":"4294198070","startTime":"2026-12-14T09:00:00.000"})";
        QTest::newRow("every field") << bundleText(task + "," + task,
                                                   R"(,"todoTemplates":[{"id":2,"name":"b","index":2,"subtasks":["一","二"]},)"
                                                   R"({"id":3,"name":"none"},{"id":1,"name":"a","index":1,"color":null}],)"
                                                   R"("rewardItems":[{"name":"奶茶","id":2,"level":0,"owner":3}],)"
                                                   R"("rewardPools":[{"id":1,"rewards":["电影","散步"],"owner":3}])")
                                     << true;
        QTest::newRow("spaces and unknown keys")
            << QByteArray(" \r\n\t{ \"extra\" : { \"a\" : [ 1 , true , false , null , \"x\\u0041\" , 2.5e3 , {} , [] ] } ,\n"
                          "  \"user\" : ") +
                   kUserJson + " , \"time\" : \"2026-12-14T01:00:00\" , \"items\" : [ { \"id\" : 1 , \"future\" : -3 } ] } \n"
            << false;
        QTest::newRow("unknown keys of plain values")
            << bundleText(R"({"id":1,"future":{"a":[1,true,false,null,"x\n"]},"more":[]})", R"(,"version":-3)") << true;
        QTest::newRow("nulls everywhere")
            << bundleText(R"({"name":null,"id":null,"content":null,"level":null,"subtasks":null,"createTime":null,)"
                          R"("completeTime":null,"owner":null,"status":null,"index":null,"color":null,"startTime":null})",
                          R"(,"todoTemplates":null,"rewardItems":null,"rewardPools":null)")
            << true;
        // Here the list of null strings matters: both readers must make the same choice between
        // null and empty.
        QTest::newRow("empty strings and lists")
            << bundleText(R"({"name":"","content":"","color":"","subtasks":[]},{})",
                          R"(,"todoTemplates":[{"subtasks":[]}],"rewardPools":[{"rewards":[]}])")
            << true;
        QTest::newRow("short escapes") << bundleText("{\"name\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\te\"}") << true;
        QTest::newRow("\\u escape") << bundleText(R"({"name":"\u4e66\ud83d\udcda"})") << false;
        // The last number has fifteen digits and is read directly; with sixteen, as in a row
        // below, it goes to the tree. The direct reader takes plain digits only, so 3.0, 1e2 and
        // -0 are left to the tree too.
        QTest::newRow("zero and negative integers") << bundleText(R"({"id":0,"level":-5,"index":-123456789012345})") << true;
        QTest::newRow("integer written as a fraction") << bundleText(R"({"id":3.0})") << false;
        QTest::newRow("integer with an exponent") << bundleText(R"({"id":1e2})") << false;
        QTest::newRow("negative zero") << bundleText(R"({"id":-0})") << false;
        QTest::newRow("sixteen digits") << bundleText(R"({"id":1234567890123456})") << false;
        QTest::newRow("fraction") << bundleText(R"({"id":1.5})") << false;
        // With a repeated key one of the values has to win, and that choice is left to the tree.
        QTest::newRow("repeated key") << bundleText(R"({"id":1,"name":"a","id":2})") << false;
        // Unusual but valid dates do not send the bundle to the tree: lower-case t and z, a space
        // or a comma as separators, a date alone, compact offsets.
        QTest::newRow("dates: Z, offsets, fractions, forms")
            << bundleText(R"({"createTime":"2026-12-14T08:30:00Z","completeTime":"2026-12-14T23:30:00-05:30",)"
                          R"("startTime":"2026-12-14 08:30:15,1234567"},{"createTime":"2026-12-14",)"
                          R"("completeTime":"2026-12-14t08:30+0800","startTime":"2026-12-14T08:30:00.5z"})")
            << true;
        QTest::newRow("bad date") << bundleText(R"({"createTime":"2026-13-01T00:00:00"})") << false;

        // Dates in the written form are read from their bytes; any other form by DateTime.
        const auto taskWithDate = [](const QByteArray &date) { return "{\"createTime\":\"" + date + "\"}"; };
        // All of these dates go into one bundle, one task each. The day keeps changing between
        // neighbours, so a reader that carried one date's day over to the next would be caught. A
        // leap day and the years 1 and 9999 are included.
        QByteArray dated;
        for (const char *date :
             {"2026-12-14T08:30:15", "2026-12-15T08:30:15.5", "2026-12-14T08:30:15.123456", "2026-12-14T08:30:15.1234567",
              "2026-12-15T00:00:00.123456789Z", "2026-12-15T23:59:59Z", "2024-02-29T23:59:59.250Z", "0001-01-01T00:00:00",
              "9999-12-31T23:59:59.999999Z", "2026-12-14T08:30:15+08:00", "2026-12-14t08:30:15", "2026-12-14T08:30:15z",
              "2026-12-14T08:30:15.5-0130"})
            dated += (dated.isEmpty() ? "" : ",") + taskWithDate(date);
        QTest::newRow("dates: the written form, days alternating") << bundleText(dated) << true;
        // Each bad date comes after a task with a good one, so the direct reader has already
        // accepted something when it meets the fault. 2026 is no leap year, so 29 February fails
        // here while 2024 passes above.
        for (const char *date :
             {"2026-02-29T00:00:00", "2026-12-14T24:00:00", "2026-12-14T23:60:00", "2026-12-14T23:59:60",
              "2026-12-14T08:30:15.", "2026-12-14T08:30:15.Z", "2026-12-14T08:30:15ZZ", "2026-12-14T08:30:15 ",
              "2026-12-14T08:30:1x", "0000-01-01T00:00:00", "2026-00-10T00:00:00", "2026-12-14T08:30:15.12a",
              "2026-12-14T08:30:-1", "2026-12-32T00:00:00"})
            QTest::newRow(qPrintable(QStringLiteral("bad date %1").arg(QLatin1StringView(date))))
                << bundleText(taskWithDate("2026-12-14T08:30:15") + "," + taskWithDate(date)) << false;
        QTest::newRow("date with a bad offset") << bundleText(R"({"createTime":"2026-12-14T08:30:00+24:00"})") << false;
        QTest::newRow("date that is a number") << bundleText(R"({"createTime":20261214})") << false;
        QTest::newRow("bad bundle time")
            << QByteArray(R"({"user":)") + kUserJson + R"(,"time":"noon"})" << false;
        // Faults in the records are marked false as well: the direct reader gives nothing back,
        // and the tree readers then produce the error and its wording.
        QTest::newRow("wrong type") << bundleText(R"({"id":"2"})") << false;
        QTest::newRow("bool for a string") << bundleText(R"({"name":true})") << false;
        QTest::newRow("subtask without isComplete") << bundleText(R"({"subtasks":[{"content":"x"}]})") << false;
        QTest::newRow("element not an object") << bundleText(R"(1)") << false;
        QTest::newRow("null element") << bundleText(R"(null)") << false;
        QTest::newRow("template step not a string") << bundleText("", R"(,"todoTemplates":[{"subtasks":["a",1]}])") << false;
        QTest::newRow("pool without rewards") << bundleText("", R"(,"rewardPools":[{"id":1}])") << false;
        QTest::newRow("null user") << QByteArray(R"({"user":null,"time":"2026-12-14T01:00:00"})") << false;
        QTest::newRow("no time") << QByteArray(R"({"user":)") + kUserJson + "}" << false;
        QTest::newRow("user without points")
            << QByteArray(R"({"user":{"id":3,"name":"li","createTime":"2026-12-01T02:00:00","focusItemId":7,)"
                          R"("lastFocusTime":"2026-12-14T01:00:00"},"time":"2026-12-14T01:00:00"})")
            << false;
        // From here on the text itself is broken JSON or no object, so the tree side fails while
        // decoding, before any record is read.
        QTest::newRow("trailing comma") << bundleText(R"({"id":1,})") << false;
        QTest::newRow("text after the object") << bundleText("") + " x" << false;
        QTest::newRow("two objects") << bundleText("") + bundleText("") << false;
        // The last 40 bytes are exactly the startTime member and the three closing brackets, so
        // the text ends right after a comma.
        QTest::newRow("cut short") << bundleText(task).chopped(40) << false;
        QTest::newRow("empty text") << QByteArray() << false;
        QTest::newRow("an array") << QByteArray("[]") << false;
        QTest::newRow("leading zero") << bundleText(R"({"id":01})") << false;
        QTest::newRow("control character") << bundleText("{\"name\":\"a\tb\"}") << false;
        // Built in pieces with explicit lengths because a C string would end at the NUL. The
        // escape is therefore a backslash followed by a zero byte.
        QTest::newRow("backslash and NUL")
            << bundleText("", QByteArray(",\"x\":\"\\", 7) + QByteArray(1, '\0') + "\"") << false;
        // Four ways to break UTF-8: a byte that never occurs in it, a slash written in two bytes,
        // half of a surrogate pair, and two bytes of a three-byte character. The row after them is
        // valid and must be read directly.
        QTest::newRow("bad UTF-8") << bundleText("{\"name\":\"a\xff\"}") << false;
        QTest::newRow("overlong UTF-8") << bundleText("{\"name\":\"\xc0\xaf\"}") << false;
        QTest::newRow("UTF-8 surrogate") << bundleText("{\"name\":\"\xed\xa0\x80\"}") << false;
        QTest::newRow("UTF-8 cut in a character") << bundleText("{\"name\":\"\xe4\xb9\"}") << false;
        QTest::newRow("four-byte UTF-8") << bundleText("{\"name\":\"\xf0\x9f\x91\xa8\xe2\x80\x8d\"}") << true;

        // Short texts are shared between tasks: many of them, repeated out of order, each must
        // still come back as itself (sixteen bytes are shared, seventeen are not).
        QByteArray tasks;
        for (int i = 0; i < 300; ++i) {
            // 37 and 101 have no common factor, so i * 37 runs through all 101 values before one
            // returns: 0, 37, 74, 10 and so on. Over 300 tasks nearly all of them come three
            // times, far apart. The padding makes the names sixteen bytes and the contents
            // seventeen, one on each side of the limit.
            const QByteArray n = QByteArray::number((i * 37) % 101);
            tasks += QByteArray(i ? "," : "") + "{\"color\":\"c" + n + "\",\"name\":\"" + n.rightJustified(16, 'x') +
                     "\",\"content\":\"" + n.rightJustified(17, 'y') + "\"}";
        }
        QTest::newRow("many short texts, repeated") << bundleText(tasks) << true;

        // The loop wraps this step 200 times, each time in a further object and list. It is valid
        // at all levels, yet too deep for the direct reader, so the tree must handle it.
        QByteArray deep = R"({"isComplete":true})";
        for (int i = 0; i < 200; ++i)
            deep = R"({"isComplete":false,"subtasks":[)" + deep + "]}";
        QTest::newRow("deeply nested steps") << bundleText(R"({"subtasks":[)" + deep + "]}") << false;
    }

    void textReaderMatchesTreeReader() {
        QFETCH(QByteArray, json);
        QFETCH(bool, readDirectly);
        // Settles which path is taken before the results are compared.
        QCOMPARE(bundletext::read(json).has_value(), readDirectly);

        // Both readings share this clock, so the empty bundles that bad texts give carry the same
        // time.
        ManualClock clock(1'797'206'400LL * 1'000'000);
        const ReadOutcome direct = readOutcome([&] { return MyDataResponse::fromJsonText(json, clock); });
        // Decoding happens inside the callable too, so its errors are caught and compared like
        // those of the records.
        const ReadOutcome tree =
            readOutcome([&] { return MyDataResponse::fromJson(jsonread::decodeObject(json), clock); });
        QCOMPARE(direct.error, tree.error);
        QCOMPARE(direct.console, tree.console);
        QCOMPARE(direct.written, tree.written);
        // Compared last; it catches the one difference that equal records can hide.
        QCOMPARE(direct.nullStrings, tree.nullStrings);
    }

    // A bundle as the app writes it reads back directly to the same bundle.
    void writtenBundleIsReadDirectly() {
        MyDataResponse r;
        r.user = User::fromJson(obj(kUserJson));
        for (int i = 0; i < 3; ++i) {
            Todo t;
            t.name = QStringLiteral("👨‍👩‍👧 \"家务\" %1\n").arg(i);
            t.id = i;
            t.subtasks = QList<Subtask>{Subtask{i, QStringLiteral("步\\骤"), true, QList<Subtask>{}}};
            t.createTime = DateTime::utc(2026, 12, 14, 8, 30, 15, 250'001);
            // Only the task with i = 1 has a completion time, a local midnight; the other two
            // write null. Together with the UTC creation time this puts both kinds of date and a
            // null in one bundle.
            t.completeTime = i % 2 ? std::optional(DateTime::local(2026, 12, 14)) : std::nullopt;
            r.items << t;
        }
        r.todoTemplates << TodoTemplate{1, QStringLiteral("模板"), std::nullopt, {QStringLiteral("一")}, std::nullopt, 0};
        r.rewardItems << RewardItem{QStringLiteral("奶茶"), 1, 0, 1};
        r.rewardPools << RewardPool{1, {QStringLiteral("电影")}, 1};
        r.time = DateTime::local(2026, 12, 14, 10, 0);
        const auto back = bundletext::read(r.toJson());
        QVERIFY(back.has_value());
        QCOMPARE(*back, r);
        // Equal bytes on top of equal records, so that a null string read as an empty one would
        // show.
        QCOMPARE(back->toJson(), r.toJson());
    }

    void bundleWithoutUserWritesNull() {
        MyDataResponse r = MyDataResponse::empty(Clock::system());
        // The clock is the real one here and the time is written last, so only the beginning of
        // the text can be compared.
        QVERIFY(r.toJson().startsWith(R"({"user":null,"items":[])"));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
