#include "bundle_text.h"

#include <cstring>
#include <string_view>

namespace quillmere::bundletext {

namespace {

using std::string_view;

// Deeper text is left to the tree reader, which has its own limit.
constexpr int kMaxDepth = 128;

// Well-formed UTF-8 without surrogates or noncharacters. Stricter than the JSON parser on
// purpose: whatever is refused here is read the usual way.
bool plainUtf8(const char *s, const char *e) {
    while (s < e) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c < 0x80) {
            ++s;
            continue;
        }
        int more;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (e - s <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const unsigned char d = static_cast<unsigned char>(s[i]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE)
            return false;
        s += more + 1;
    }
    return true;
}

// A cursor over the text. Every step returns false to give up; nothing throws.
class Reader {
public:
    explicit Reader(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool atEndAfterSpace() {
        space();
        return m_p == m_end;
    }

    bool take(char c) {
        space();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    bool takeWord(string_view word) {
        space();
        if (size_t(m_end - m_p) >= word.size() && std::memcmp(m_p, word.data(), word.size()) == 0) {
            m_p += word.size();
            return true;
        }
        return false;
    }

    bool takeNull() { return takeWord("null"); }

    // `field(key)` reads the value of each member.
    template <typename Field>
    bool object(Field &&field) {
        if (!take('{') || ++m_depth > kMaxDepth)
            return false;
        if (!take('}')) {
            do {
                string_view k;
                if (!key(k) || !field(k))
                    return false;
            } while (take(','));
            if (!take('}'))
                return false;
        }
        --m_depth;
        return true;
    }

    template <typename Element>
    bool array(Element &&element) {
        if (!take('[') || ++m_depth > kMaxDepth)
            return false;
        if (!take(']')) {
            do {
                if (!element())
                    return false;
            } while (take(','));
            if (!take(']'))
                return false;
        }
        --m_depth;
        return true;
    }

    bool string(QString &out) {
        const char *start;
        const char *stop;
        bool ascii;
        bool escaped;
        if (!rawString(start, stop, ascii, escaped))
            return false;
        if (!escaped) {
            out = ascii ? QString::fromLatin1(start, stop - start) : QString::fromUtf8(start, stop - start);
            return true;
        }
        m_scratch.clear();
        for (const char *q = start; q < stop; ++q) {
            if (*q != '\\') {
                m_scratch.append(*q);
                continue;
            }
            switch (*++q) {
            case '"':
            case '\\':
            case '/':
                m_scratch.append(*q);
                break;
            case 'b':
                m_scratch.append('\b');
                break;
            case 'f':
                m_scratch.append('\f');
                break;
            case 'n':
                m_scratch.append('\n');
                break;
            case 'r':
                m_scratch.append('\r');
                break;
            case 't':
                m_scratch.append('\t');
                break;
            default: // \u escapes are rare in what we write; the tree reader has them
                return false;
            }
        }
        out = QString::fromUtf8(m_scratch);
        return true;
    }

    // A plain integer of at most 15 digits, exact as a double too. Fractions, exponents,
    // "-0" and longer numbers are left to the tree reader.
    bool integer(qint64 &out) {
        space();
        const bool negative = m_p < m_end && *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p >= m_end || *m_p < '0' || *m_p > '9')
            return false;
        qint64 value = 0;
        if (*m_p == '0') {
            if (negative)
                return false;
            ++m_p;
        } else {
            int count = 0;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
                if (++count > 15)
                    return false;
                value = value * 10 + (*m_p++ - '0');
            }
        }
        if (m_p < m_end && ((*m_p >= '0' && *m_p <= '9') || *m_p == '.' || *m_p == 'e' || *m_p == 'E'))
            return false;
        out = negative ? -value : value;
        return true;
    }

    bool boolean(bool &out) {
        if (takeWord("true")) {
            out = true;
            return true;
        }
        if (takeWord("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // Dates are short ASCII: read them without making a QString.
    bool dateTime(DateTime &out) {
        const char *start;
        const char *stop;
        bool ascii;
        bool escaped;
        if (!rawString(start, stop, ascii, escaped) || !ascii || escaped || stop - start > 64)
            return false;
        char16_t buffer[64];
        for (const char *q = start; q < stop; ++q)
            buffer[q - start] = char16_t(static_cast<unsigned char>(*q));
        const auto parsed = DateTime::tryParse(QStringView(buffer, stop - start));
        if (!parsed)
            return false;
        out = *parsed;
        return true;
    }

    // The value of a key the record does not read: checked, then dropped.
    bool skipValue() {
        space();
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '"': {
            const char *start;
            const char *stop;
            bool ascii;
            bool escaped;
            return rawString(start, stop, ascii, escaped) && (!escaped || checkEscapes(start, stop));
        }
        case '{':
            return object([this](string_view) { return skipValue(); });
        case '[':
            return array([this] { return skipValue(); });
        case 't':
            return takeWord("true");
        case 'f':
            return takeWord("false");
        case 'n':
            return takeNull();
        default: {
            qint64 ignored;
            return integer(ignored);
        }
        }
    }

private:
    void space() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // An object key of plain ASCII without escapes, and its colon.
    bool key(string_view &out) {
        space();
        if (m_p >= m_end || *m_p != '"')
            return false;
        const char *start = ++m_p;
        while (m_p < m_end && *m_p != '"') {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '\\' || c < 0x20 || c >= 0x80)
                return false;
            ++m_p;
        }
        if (m_p >= m_end)
            return false;
        out = string_view(start, size_t(m_p - start));
        ++m_p;
        return take(':');
    }

    // The bytes between the quotes of a string, checked for control characters and UTF-8.
    bool rawString(const char *&start, const char *&stop, bool &ascii, bool &escaped) {
        space();
        if (m_p >= m_end || *m_p != '"')
            return false;
        start = ++m_p;
        ascii = true;
        escaped = false;
        for (;;) {
            if (m_p >= m_end)
                return false;
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                escaped = true;
                m_p += 2;
                continue;
            }
            if (c >= 0x80)
                ascii = false;
            ++m_p;
        }
        stop = m_p++;
        return ascii || plainUtf8(start, stop);
    }

    static bool checkEscapes(const char *start, const char *stop) {
        for (const char *q = start; q < stop; ++q)
            if (*q == '\\' && (*++q == 0 || !std::strchr("\"\\/bfnrt", *q)))
                return false;
        return true;
    }

    const char *m_p;
    const char *m_end;
    int m_depth = 0;
    QByteArray m_scratch;
};

// Each known key may come once: a repeated one is left to the tree reader.
bool once(quint32 &seen, quint32 bit) {
    if (seen & bit)
        return false;
    seen |= bit;
    return true;
}

bool optString(Reader &r, std::optional<QString> &out) {
    if (r.takeNull()) {
        out.reset();
        return true;
    }
    QString s;
    if (!r.string(s))
        return false;
    out = std::move(s);
    return true;
}

bool optInt(Reader &r, std::optional<qint64> &out) {
    if (r.takeNull()) {
        out.reset();
        return true;
    }
    qint64 v;
    if (!r.integer(v))
        return false;
    out = v;
    return true;
}

bool optDateTime(Reader &r, std::optional<DateTime> &out) {
    if (r.takeNull()) {
        out.reset();
        return true;
    }
    DateTime dt;
    if (!r.dateTime(dt))
        return false;
    out = dt;
    return true;
}

bool stringList(Reader &r, QStringList &out) {
    return r.array([&] {
        QString s;
        if (!r.string(s))
            return false;
        out.append(std::move(s));
        return true;
    });
}

// A list of records, or null when `nullable`.
template <typename T, typename ReadOne>
bool recordList(Reader &r, QList<T> &out, ReadOne readOne) {
    if (r.takeNull())
        return true;
    return r.array([&] {
        T item;
        if (!readOne(r, item))
            return false;
        out.append(std::move(item));
        return true;
    });
}

bool readSubtask(Reader &r, Subtask &s);

bool readSubtasks(Reader &r, std::optional<QList<Subtask>> &out) {
    if (r.takeNull()) {
        out.reset();
        return true;
    }
    QList<Subtask> list;
    if (!recordList(r, list, readSubtask))
        return false;
    out = std::move(list);
    return true;
}

// One field by its type.
bool readField(Reader &r, std::optional<QString> &out) { return optString(r, out); }
bool readField(Reader &r, std::optional<qint64> &out) { return optInt(r, out); }
bool readField(Reader &r, std::optional<DateTime> &out) { return optDateTime(r, out); }
bool readField(Reader &r, std::optional<QList<Subtask>> &out) { return readSubtasks(r, out); }
bool readField(Reader &r, bool &out) { return r.boolean(out); }

// A record's fields by its field list; `seen` gets bit n for the n-th field read.
template <typename Record>
bool readFields(Reader &r, Record &rec, quint32 &seen) {
    return r.object([&](string_view k) {
        int bit = 0;
        std::optional<bool> read; // set once the key is a field's
        Record::forEachField([&](QLatin1StringView name, auto member) {
            if (!read && k == string_view(name.data(), size_t(name.size())))
                read = once(seen, 1u << bit) && readField(r, rec.*member);
            ++bit;
        });
        return read ? *read : r.skipValue();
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

bool readSubtask(Reader &r, Subtask &s) {
    static const quint32 isComplete = fieldBit<Subtask>(QLatin1StringView("isComplete")); // required
    quint32 seen = 0;
    return readFields(r, s, seen) && (seen & isComplete);
}

bool readTodo(Reader &r, Todo &t) {
    quint32 seen = 0;
    return readFields(r, t, seen);
}

bool readTip(Reader &r, Tip &t) {
    quint32 seen = 0;
    return r.object([&](string_view k) {
        if (k == "content")
            return once(seen, 1) && optString(r, t.content);
        if (k == "confirmation")
            return once(seen, 2) && optString(r, t.confirmation);
        return r.skipValue();
    });
}

bool readUser(Reader &r, User &u) {
    quint32 seen = 0;
    const bool ok = r.object([&](string_view k) {
        if (k == "id")
            return once(seen, 1 << 0) && r.integer(u.id);
        if (k == "userDescription")
            return once(seen, 1 << 1) && optString(r, u.userDescription);
        if (k == "name")
            return once(seen, 1 << 2) && r.string(u.name);
        if (k == "createTime")
            return once(seen, 1 << 3) && r.dateTime(u.createTime);
        if (k == "focusItemId")
            return once(seen, 1 << 4) && r.integer(u.focusItemId);
        if (k == "lastFocusTime")
            return once(seen, 1 << 5) && r.dateTime(u.lastFocusTime);
        if (k == "points")
            return once(seen, 1 << 6) && r.integer(u.points);
        if (k == "tips")
            return once(seen, 1 << 7) && recordList(r, u.tips, readTip);
        return r.skipValue();
    });
    // Every field but the description and the tips is required.
    constexpr quint32 required = 0b1111101;
    return ok && (seen & required) == required;
}

bool readTemplate(Reader &r, TodoTemplate &t) {
    quint32 seen = 0;
    return r.object([&](string_view k) {
        if (k == "id")
            return once(seen, 1 << 0) && optInt(r, t.id);
        if (k == "name")
            return once(seen, 1 << 1) && optString(r, t.name);
        if (k == "content")
            return once(seen, 1 << 2) && optString(r, t.content);
        if (k == "subtasks")
            return once(seen, 1 << 3) && (r.takeNull() || stringList(r, t.subtasks));
        if (k == "color")
            return once(seen, 1 << 4) && optString(r, t.color);
        if (k == "index")
            return once(seen, 1 << 5) && optInt(r, t.index);
        return r.skipValue();
    });
}

bool readRewardItem(Reader &r, RewardItem &item) {
    quint32 seen = 0;
    return r.object([&](string_view k) {
        if (k == "name")
            return once(seen, 1 << 0) && optString(r, item.name);
        if (k == "id")
            return once(seen, 1 << 1) && optInt(r, item.id);
        if (k == "level")
            return once(seen, 1 << 2) && optInt(r, item.level);
        if (k == "owner")
            return once(seen, 1 << 3) && optInt(r, item.owner);
        return r.skipValue();
    });
}

bool readRewardPool(Reader &r, RewardPool &pool) {
    quint32 seen = 0;
    const bool ok = r.object([&](string_view k) {
        if (k == "id")
            return once(seen, 1 << 0) && optInt(r, pool.id);
        if (k == "rewards")
            return once(seen, 1 << 1) && stringList(r, pool.rewards);
        if (k == "owner")
            return once(seen, 1 << 2) && optInt(r, pool.owner);
        return r.skipValue();
    });
    return ok && (seen & (1 << 1));
}

bool readBundle(Reader &r, MyDataResponse &b) {
    quint32 seen = 0;
    const bool ok = r.object([&](string_view k) {
        if (k == "user") {
            User u;
            if (!once(seen, 1 << 0) || !readUser(r, u))
                return false;
            b.user = std::move(u);
            return true;
        }
        if (k == "items")
            return once(seen, 1 << 1) && recordList(r, b.items, readTodo);
        if (k == "todoTemplates")
            return once(seen, 1 << 2) && recordList(r, b.todoTemplates, readTemplate);
        if (k == "rewardItems")
            return once(seen, 1 << 3) && recordList(r, b.rewardItems, readRewardItem);
        if (k == "rewardPools")
            return once(seen, 1 << 4) && recordList(r, b.rewardPools, readRewardPool);
        if (k == "time")
            return once(seen, 1 << 5) && r.dateTime(b.time);
        return r.skipValue();
    });
    constexpr quint32 required = (1 << 0) | (1 << 5);
    return ok && (seen & required) == required;
}

} // namespace

std::optional<MyDataResponse> read(QByteArrayView text) {
    Reader r(text);
    MyDataResponse bundle;
    if (!readBundle(r, bundle) || !r.atEndAfterSpace())
        return std::nullopt;
    sortTemplatesForBundle(bundle.todoTemplates);
    return bundle;
}

} // namespace quillmere::bundletext
