#include "bundle_text.h"

#include <simdjson.h>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

namespace quillmere::bundletext {

namespace {

using std::string_view;
namespace od = simdjson::ondemand;

// Deeper text is left to the tree reader, which has its own limit. The parser keeps no count
// of its own when reading on demand.
constexpr int kMaxDepth = 128;
thread_local int t_depth = 0;

// One level deeper for as long as it lives; false once past the limit.
class Nesting {
public:
    Nesting() { ++t_depth; }
    ~Nesting() { --t_depth; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;
    bool ok() const { return t_depth <= kMaxDepth; }
};

// The parser's own UTF-8 check already refuses malformed text and encoded surrogates; the tree
// reader also refuses noncharacters, so they are refused here as well.
bool noNoncharacters(string_view s) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const auto *e = p + s.size();
    for (; p < e; ++p) {
        if (*p < 0xEF)
            continue;
        // U+FDD0..U+FDEF: EF B7 90..AF; U+FFFE, U+FFFF: EF BF BE..BF.
        if (*p == 0xEF && e - p >= 3 &&
            ((p[1] == 0xB7 && p[2] >= 0x90 && p[2] <= 0xAF) || (p[1] == 0xBF && p[2] >= 0xBE)))
            return false;
        // U+xFFFE, U+xFFFF of the other planes: F0..F4, then ?F BF BE..BF.
        if (*p >= 0xF0 && e - p >= 4 && (p[1] & 0x0F) == 0x0F && p[2] == 0xBF && p[3] >= 0xBE)
            return false;
    }
    return true;
}

// The raw text of a string token has a "\u" escape: such text is left to the tree reader,
// as what it makes of odd escapes is its own.
bool hasUnicodeEscape(string_view raw) {
    for (size_t i = raw.find('\\'); i != string_view::npos && i + 1 < raw.size(); i = raw.find('\\', i + 2))
        if (raw[i + 1] == 'u')
            return true;
    return false;
}

bool isAscii(string_view s) {
    const char *p = s.data();
    const char *e = p + s.size();
    for (; e - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080'8080'8080'8080ULL)
            return false;
    }
    for (; p < e; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

// Short ASCII texts that come again and again (a colour, a status word) share one QString
// instead of one allocation each: a small table by hash, the last one seen per slot.
class ShortStrings {
public:
    static constexpr size_t kMaxSize = 16;

    static QString get(string_view s) {
        thread_local QString table[kSlots];
        quint32 h = 2166136261u;
        for (const char c : s)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        QString &slot = table[h % kSlots];
        if (slot.size() != qsizetype(s.size()) || QLatin1StringView(s.data(), qsizetype(s.size())) != slot)
            slot = QString::fromLatin1(s.data(), qsizetype(s.size()));
        return slot;
    }

private:
    static constexpr size_t kSlots = 64;
};

// Every step returns false to give up; nothing throws. Values go by reference: copying one
// (three words, written apart and read back at once) stalled the reads more than the reading cost.
bool string(od::value &v, QString &out) {
    const string_view raw = v.raw_json_token();
    string_view s;
    if (v.get_string().get(s) != simdjson::SUCCESS || hasUnicodeEscape(raw))
        return false;
    // Plain ASCII is widened byte for byte; only the rest needs the UTF-8 decoder (and the
    // noncharacter check).
    if (!s.empty() && isAscii(s)) {
        out = s.size() <= ShortStrings::kMaxSize ? ShortStrings::get(s)
                                                 : QString::fromLatin1(s.data(), qsizetype(s.size()));
        return true;
    }
    if (!noNoncharacters(s))
        return false;
    out = QString::fromUtf8(s.data(), qsizetype(s.size()));
    return true;
}

// A plain integer of at most 15 digits, exact as a double too. Fractions, exponents, "-0" and
// longer numbers are left to the tree reader.
bool integer(od::value &v, qint64 &out) {
    constexpr int64_t kLimit = 999'999'999'999'999;
    const bool negative = v.raw_json_token().front() == '-';
    int64_t n;
    if (v.get_int64().get(n) != simdjson::SUCCESS || n > kLimit || n < -kLimit || (n == 0 && negative))
        return false;
    out = n;
    return true;
}

bool boolean(od::value &v, bool &out) { return v.get_bool().get(out) == simdjson::SUCCESS; }

bool isNull(od::value &v) {
    bool null = false;
    return v.is_null().get(null) == simdjson::SUCCESS && null;
}

// Two ASCII digits as a number, or -1.
int twoDigits(const char *p) {
    const unsigned a = unsigned(p[0]) - '0', b = unsigned(p[1]) - '0';
    return a < 10 && b < 10 ? int(a * 10 + b) : -1;
}

// The form the app and the server write, "2026-12-14T08:30:15" with an optional fraction and
// an optional "Z", read straight from the bytes under DateTime::tryParse's rules. False for any
// other form (and for values out of range): tryParse then decides.
bool writtenDateTime(string_view s, DateTime &out) {
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return false;
    const int century = twoDigits(&s[0]), yy = twoDigits(&s[2]), month = twoDigits(&s[5]), day = twoDigits(&s[8]);
    const int hour = twoDigits(&s[11]), minute = twoDigits(&s[14]), second = twoDigits(&s[17]);
    if (century < 0 || yy < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return false;
    size_t i = 19;
    qint64 micro = 0;
    if (i < s.size() && s[i] == '.') {
        // Up to six digits count; further digits are dropped.
        const size_t first = ++i;
        int counted = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            if (counted < 6) {
                micro = micro * 10 + (s[i] - '0');
                ++counted;
            }
        }
        if (i == first)
            return false;
        for (; counted < 6; ++counted)
            micro *= 10;
    }
    const bool utc = i < s.size() && s[i] == 'Z';
    if (i + (utc ? 1 : 0) != s.size())
        return false;
    // Tasks share their days: the last day read is kept.
    thread_local struct {
        char text[10] = {};
        QDate date;
    } lastDay;
    if (!lastDay.date.isValid() || std::memcmp(lastDay.text, s.data(), 10) != 0) {
        const QDate date(century * 100 + yy, month, day);
        if (!date.isValid())
            return false;
        std::memcpy(lastDay.text, s.data(), 10);
        lastDay.date = date;
    }
    const qint64 micros = ((qint64(hour) * 60 + minute) * 60 + second) * DateTime::kMicrosPerSecond + micro;
    out = utc ? DateTime::utc(lastDay.date, micros) : DateTime::local(lastDay.date, micros);
    return true;
}

// Dates are short ASCII: read them without making a QString.
bool dateTime(od::value &v, DateTime &out) {
    const string_view raw = v.raw_json_token();
    string_view s;
    if (v.get_string().get(s) != simdjson::SUCCESS || s.size() > 64 || raw.find('\\') != string_view::npos)
        return false;
    if (writtenDateTime(s, out))
        return true;
    char16_t buffer[64];
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80)
            return false;
        buffer[i] = char16_t(c);
    }
    const auto parsed = DateTime::tryParse(QStringView(buffer, qsizetype(s.size())));
    if (!parsed)
        return false;
    out = *parsed;
    return true;
}

// An object key of plain ASCII without escapes (the tree reader's way with others is its own).
bool plainKey(od::field &f, string_view &out) {
    const char *start = f.key().raw();
    const char *p = start;
    for (;; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"')
            break;
        if (c == '\\' || c < 0x20 || c >= 0x80)
            return false;
    }
    out = string_view(start, size_t(p - start));
    return true;
}

template <typename Field>
bool object(od::value &v, Field &&field) {
    const Nesting nesting;
    od::object o;
    if (!nesting.ok() || v.get_object().get(o) != simdjson::SUCCESS)
        return false;
    for (auto member : o) {
        od::field f;
        string_view k;
        if (std::move(member).get(f) != simdjson::SUCCESS || !plainKey(f, k) || !field(k, f.value()))
            return false;
    }
    return true;
}

// `sized`, if given, is told the number of elements before the first is read.
template <typename Element, typename Sized = std::nullptr_t>
bool array(od::value &v, Element &&element, Sized sized = nullptr) {
    const Nesting nesting;
    od::array a;
    if (!nesting.ok() || v.get_array().get(a) != simdjson::SUCCESS)
        return false;
    if constexpr (!std::is_same_v<Sized, std::nullptr_t>) {
        size_t count = 0;
        if (a.count_elements().get(count) != simdjson::SUCCESS)
            return false;
        sized(count);
    }
    for (auto item : a) {
        od::value e;
        if (std::move(item).get(e) != simdjson::SUCCESS || !element(e))
            return false;
    }
    return true;
}

// The value of a key the record does not read: checked through, then dropped (the parser
// itself would step over it unchecked).
bool skipValue(od::value &v) {
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS)
        return false;
    switch (type) {
    case od::json_type::object:
        return object(v, [](string_view, od::value &child) { return skipValue(child); });
    case od::json_type::array:
        return array(v, [](od::value &child) { return skipValue(child); });
    case od::json_type::string: {
        QString ignored;
        return string(v, ignored);
    }
    case od::json_type::number: {
        qint64 ignored;
        return integer(v, ignored);
    }
    case od::json_type::boolean: {
        bool ignored;
        return boolean(v, ignored);
    }
    case od::json_type::null:
        return isNull(v);
    }
    return false;
}

// Each known key may come once: a repeated one is left to the tree reader.
bool once(quint32 &seen, quint32 bit) {
    if (seen & bit)
        return false;
    seen |= bit;
    return true;
}

bool optString(od::value &v, std::optional<QString> &out) {
    if (isNull(v)) {
        out.reset();
        return true;
    }
    QString s;
    if (!string(v, s))
        return false;
    out = std::move(s);
    return true;
}

bool optInt(od::value &v, std::optional<qint64> &out) {
    if (isNull(v)) {
        out.reset();
        return true;
    }
    qint64 n;
    if (!integer(v, n))
        return false;
    out = n;
    return true;
}

bool optDateTime(od::value &v, std::optional<DateTime> &out) {
    if (isNull(v)) {
        out.reset();
        return true;
    }
    DateTime dt;
    if (!dateTime(v, dt))
        return false;
    out = dt;
    return true;
}

bool stringList(od::value &v, QStringList &out) {
    return array(v, [&](od::value &e) {
        QString s;
        if (!string(e, s))
            return false;
        out.append(std::move(s));
        return true;
    });
}

// A list of records, or null.
template <typename T, typename ReadOne>
bool recordList(od::value &v, QList<T> &out, ReadOne readOne) {
    if (isNull(v))
        return true;
    // Counted first and read in place: a list of 10,000 tasks grown one by one moves each
    // task several times.
    return array(
        v, [&](od::value &e) { return readOne(e, out.emplaceBack()); },
        [&](size_t count) { out.reserve(out.size() + qsizetype(count)); });
}

bool readSubtask(od::value &v, Subtask &s);

bool readSubtasks(od::value &v, std::optional<QList<Subtask>> &out) {
    if (isNull(v)) {
        out.reset();
        return true;
    }
    QList<Subtask> list;
    if (!recordList(v, list, readSubtask))
        return false;
    out = std::move(list);
    return true;
}

// One field by its type.
bool readField(od::value &v, std::optional<QString> &out) { return optString(v, out); }
bool readField(od::value &v, std::optional<qint64> &out) { return optInt(v, out); }
bool readField(od::value &v, std::optional<DateTime> &out) { return optDateTime(v, out); }
bool readField(od::value &v, std::optional<QList<Subtask>> &out) { return readSubtasks(v, out); }
bool readField(od::value &v, bool &out) { return boolean(v, out); }

// A record's field names by their number.
template <typename Record>
struct FieldNames {
    std::array<string_view, 32> names;
    int count = 0;
    FieldNames() {
        Record::forEachField([&](QLatin1StringView name, auto) {
            Q_ASSERT(count < int(names.size())); // a field is one bit of `seen`
            names[size_t(count++)] = {name.data(), size_t(name.size())};
        });
    }
    // The number of the field `k`, or -1. Written records list their fields in order, so the one
    // after the last found is tried first.
    int find(string_view k, int expected) const {
        if (expected < count && names[size_t(expected)] == k)
            return expected;
        for (int i = 0; i < count; ++i)
            if (names[size_t(i)] == k)
                return i;
        return -1;
    }
};

// A record's fields by its field list; `seen` gets bit n for the n-th field read.
template <typename Record>
bool readFields(od::value &v, Record &rec, quint32 &seen) {
    static const FieldNames<Record> fields;
    int expected = 0;
    return object(v, [&](string_view k, od::value &field) {
        const int index = fields.find(k, expected);
        if (index < 0)
            return skipValue(field);
        expected = index + 1;
        if (!once(seen, 1u << index))
            return false;
        bool read = false;
        int bit = 0;
        Record::forEachField([&](QLatin1StringView, auto member) {
            if (bit++ == index)
                read = readField(field, rec.*member);
        });
        return read;
    });
}

// The bit that readFields() sets for the field `wanted`.
template <typename Record>
quint32 fieldBit(QLatin1StringView wanted) {
    quint32 out = 0;
    int bit = 0;
    Record::forEachField([&](QLatin1StringView name, auto) {
        if (name == wanted)
            out = 1u << bit;
        ++bit;
    });
    return out;
}

bool readSubtask(od::value &v, Subtask &s) {
    static const quint32 isComplete = fieldBit<Subtask>(QLatin1StringView("isComplete")); // required
    quint32 seen = 0;
    return readFields(v, s, seen) && (seen & isComplete);
}

bool readTodo(od::value &v, Todo &t) {
    quint32 seen = 0;
    return readFields(v, t, seen);
}

bool readTip(od::value &v, Tip &t) {
    quint32 seen = 0;
    return object(v, [&](string_view k, od::value &f) {
        if (k == "content")
            return once(seen, 1) && optString(f, t.content);
        if (k == "confirmation")
            return once(seen, 2) && optString(f, t.confirmation);
        return skipValue(f);
    });
}

bool readUser(od::value &v, User &u) {
    quint32 seen = 0;
    const bool ok = object(v, [&](string_view k, od::value &f) {
        if (k == "id")
            return once(seen, 1 << 0) && integer(f, u.id);
        if (k == "userDescription")
            return once(seen, 1 << 1) && optString(f, u.userDescription);
        if (k == "name")
            return once(seen, 1 << 2) && string(f, u.name);
        if (k == "createTime")
            return once(seen, 1 << 3) && dateTime(f, u.createTime);
        if (k == "focusItemId")
            return once(seen, 1 << 4) && integer(f, u.focusItemId);
        if (k == "lastFocusTime")
            return once(seen, 1 << 5) && dateTime(f, u.lastFocusTime);
        if (k == "points")
            return once(seen, 1 << 6) && integer(f, u.points);
        if (k == "tips")
            return once(seen, 1 << 7) && recordList(f, u.tips, readTip);
        return skipValue(f);
    });
    // Every field but the description and the tips is required.
    constexpr quint32 required = 0b1111101;
    return ok && (seen & required) == required;
}

bool readTemplate(od::value &v, TodoTemplate &t) {
    quint32 seen = 0;
    return object(v, [&](string_view k, od::value &f) {
        if (k == "id")
            return once(seen, 1 << 0) && optInt(f, t.id);
        if (k == "name")
            return once(seen, 1 << 1) && optString(f, t.name);
        if (k == "content")
            return once(seen, 1 << 2) && optString(f, t.content);
        if (k == "subtasks")
            return once(seen, 1 << 3) && (isNull(f) || stringList(f, t.subtasks));
        if (k == "color")
            return once(seen, 1 << 4) && optString(f, t.color);
        if (k == "index")
            return once(seen, 1 << 5) && optInt(f, t.index);
        return skipValue(f);
    });
}

bool readRewardItem(od::value &v, RewardItem &item) {
    quint32 seen = 0;
    return object(v, [&](string_view k, od::value &f) {
        if (k == "name")
            return once(seen, 1 << 0) && optString(f, item.name);
        if (k == "id")
            return once(seen, 1 << 1) && optInt(f, item.id);
        if (k == "level")
            return once(seen, 1 << 2) && optInt(f, item.level);
        if (k == "owner")
            return once(seen, 1 << 3) && optInt(f, item.owner);
        return skipValue(f);
    });
}

bool readRewardPool(od::value &v, RewardPool &pool) {
    quint32 seen = 0;
    const bool ok = object(v, [&](string_view k, od::value &f) {
        if (k == "id")
            return once(seen, 1 << 0) && optInt(f, pool.id);
        if (k == "rewards")
            return once(seen, 1 << 1) && stringList(f, pool.rewards);
        if (k == "owner")
            return once(seen, 1 << 2) && optInt(f, pool.owner);
        return skipValue(f);
    });
    return ok && (seen & (1 << 1));
}

bool readBundle(od::object root, MyDataResponse &b) {
    quint32 seen = 0;
    for (auto member : root) {
        od::field m;
        string_view k;
        if (std::move(member).get(m) != simdjson::SUCCESS || !plainKey(m, k))
            return false;
        od::value &f = m.value();
        bool ok;
        if (k == "user") {
            User u;
            ok = once(seen, 1 << 0) && readUser(f, u);
            if (ok)
                b.user = std::move(u);
        } else if (k == "items") {
            ok = once(seen, 1 << 1) && recordList(f, b.items, readTodo);
        } else if (k == "todoTemplates") {
            ok = once(seen, 1 << 2) && recordList(f, b.todoTemplates, readTemplate);
        } else if (k == "rewardItems") {
            ok = once(seen, 1 << 3) && recordList(f, b.rewardItems, readRewardItem);
        } else if (k == "rewardPools") {
            ok = once(seen, 1 << 4) && recordList(f, b.rewardPools, readRewardPool);
        } else if (k == "time") {
            ok = once(seen, 1 << 5) && dateTime(f, b.time);
        } else {
            ok = skipValue(f);
        }
        if (!ok)
            return false;
    }
    constexpr quint32 required = (1 << 0) | (1 << 5);
    return (seen & required) == required;
}

// The parser keeps its buffers between bundles; the text is copied into a buffer with the
// padding the parser reads past the end.
struct Workspace {
    od::parser parser;
    std::unique_ptr<char[]> text;
    size_t capacity = 0;
};

} // namespace

std::optional<MyDataResponse> read(QByteArrayView text) {
    thread_local Workspace ws;
    const size_t size = size_t(text.size());
    if (ws.capacity < size + simdjson::SIMDJSON_PADDING) {
        ws.capacity = size + simdjson::SIMDJSON_PADDING + size / 8;
        ws.text.reset(new char[ws.capacity]);
    }
    if (size)
        std::memcpy(ws.text.get(), text.data(), size);
    std::memset(ws.text.get() + size, 0, simdjson::SIMDJSON_PADDING);

    od::document doc;
    if (ws.parser.iterate(simdjson::padded_string_view(ws.text.get(), size, ws.capacity)).get(doc) != simdjson::SUCCESS)
        return std::nullopt;
    od::object root;
    MyDataResponse bundle;
    t_depth = 1; // the bundle object
    if (doc.get_object().get(root) != simdjson::SUCCESS || !readBundle(root, bundle))
        return std::nullopt;
    // Nothing may follow the object.
    const char *rest = nullptr;
    if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS)
        return std::nullopt;
    sortTemplatesForBundle(bundle.todoTemplates);
    return bundle;
}

} // namespace quillmere::bundletext
