/*
 * Builds JSON text by appending to one byte buffer, with no tree in between. Keys and values first
 * go through beforeValue(), which decides whether a comma is due from a stack holding one flag per
 * open container. Callers must pair each begin with its end and follow each key with one value,
 * because the nesting is not checked here.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>

namespace quillmere {

// For {"a":1,"b":2}: key a finds the flag true, so it writes no comma and clears the flag; value 1
// finds m_afterKey set and only resets it; key b finds the flag false and writes the comma.
void JsonWriter::beforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // An empty stack means a top-level value, which takes no separator.
    if (!m_first.empty()) {
        if (!m_first.back())
            m_out.append(',');
        m_first.back() = false;
    }
}

void JsonWriter::beginObject() {
    beforeValue();
    m_out.append('{');
    // Pushed after beforeValue(), which had to settle the comma with the parent's flag, not this
    // one.
    m_first.push_back(true);
}

void JsonWriter::endObject() {
    m_out.append('}');
    // Needs an open container, since pop_back() on an empty vector is undefined. The parent's flag
    // is already false, so its next element gets a comma.
    m_first.pop_back();
}

void JsonWriter::beginArray() {
    beforeValue();
    m_out.append('[');
    m_first.push_back(true);
}

void JsonWriter::endArray() {
    m_out.append(']');
    m_first.pop_back();
}

void JsonWriter::key(QLatin1StringView name) {
    // Keys of record forms are plain ASCII names: no escaping needed.
    beforeValue();
    m_out.append('"');
    m_out.append(name.data(), name.size());
    m_out.append("\":", 2);
    m_afterKey = true;
}

void JsonWriter::key(const QString &name) {
    beforeValue();
    appendEscaped(m_out, name);
    m_out.append(':');
    m_afterKey = true;
}

void JsonWriter::null() {
    beforeValue();
    m_out.append("null");
}

void JsonWriter::value(bool v) {
    beforeValue();
    m_out.append(v ? "true" : "false");
}

void JsonWriter::value(qint64 v) {
    beforeValue();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    // to_chars writes no terminator, so the length comes from result.ptr. The longest value,
    // -9223372036854775808, takes 20 of the 24 bytes.
    m_out.append(buffer, result.ptr - buffer);
}

void JsonWriter::value(double v) {
    beforeValue();
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(v)) {
        m_out.append("null");
        return;
    }
    // Whole numbers below 1e15 in size fit qint64 exactly and print without exponent: 3.0 gives 3.
    // Otherwise 17 significant digits let a parser recover the same double, so 0.1 is written as
    // 0.10000000000000001.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        m_out.append(QByteArray::number(qint64(v)));
    else
        m_out.append(QByteArray::number(v, 'g', 17));
}

void JsonWriter::value(const QString &v) {
    beforeValue();
    appendEscaped(m_out, v);
}

// Goes through the QString overload so that the text is escaped, unlike in asciiString().
void JsonWriter::value(QLatin1StringView v) { value(QString(v)); }

void JsonWriter::asciiString(const char *text, qsizetype length) {
    beforeValue();
    m_out.append('"');
    m_out.append(text, length);
    m_out.append('"');
}

void JsonWriter::raw(const QByteArray &json) {
    beforeValue();
    m_out.append(json);
}

void JsonWriter::appendEscaped(QByteArray &out, const QString &text) {
    // One pass from UTF-16 straight into the output: this runs for every text of a bundle.
    static const char hex[] = "0123456789abcdef";
    const qsizetype start = out.size();
    // Reserves the worst case outside control characters: three bytes per UTF-16 unit, plus two
    // quotes. A surrogate pair needs four bytes and has six.
    out.resize(start + text.size() * 3 + 2);
    char *dst = out.data() + start;
    char *begin = dst;
    *dst++ = '"';
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = src + text.size();
    while (src < end) {
        const char32_t c = *src++;
        if (c < 0x80) {
            switch (c) {
            case '"':
                *dst++ = '\\';
                *dst++ = '"';
                break;
            case '\\':
                *dst++ = '\\';
                *dst++ = '\\';
                break;
            case '\n':
                *dst++ = '\\';
                *dst++ = 'n';
                break;
            case '\r':
                *dst++ = '\\';
                *dst++ = 'r';
                break;
            case '\t':
                *dst++ = '\\';
                *dst++ = 't';
                break;
            case '\b':
                *dst++ = '\\';
                *dst++ = 'b';
                break;
            case '\f':
                *dst++ = '\\';
                *dst++ = 'f';
                break;
            default:
                if (c < 0x20) {
                    // "\u00XX" is 6 bytes from 1 unit; grow the room it needs.
                    // The buffer may move: both pointers follow it.
                    const qsizetype used = dst - begin;
                    // Three bytes were reserved for this unit and the escape takes six, so three
                    // more keep the room for the rest intact.
                    out.resize(out.size() + 3);
                    begin = out.data() + start;
                    dst = begin + used;
                    *dst++ = '\\';
                    *dst++ = 'u';
                    *dst++ = '0';
                    *dst++ = '0';
                    *dst++ = hex[c >> 4];
                    *dst++ = hex[c & 0xF];
                    continue;
                }
                *dst++ = char(c);
            }
            // Escapes of two bytes from one unit stay within the 3 bytes reserved per unit.
        } else if (c < 0x800) {
            *dst++ = char(0xC0 | (c >> 6));
            *dst++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xDC00 && src < end && *src >= 0xDC00 && *src < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment consumes the low
            // half, so the loop does not see it again.
            const char32_t cp = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*src++) - 0xDC00);
            *dst++ = char(0xF0 | (cp >> 18));
            *dst++ = char(0x80 | ((cp >> 12) & 0x3F));
            *dst++ = char(0x80 | ((cp >> 6) & 0x3F));
            *dst++ = char(0x80 | (cp & 0x3F));
        } else {
            // A lone surrogate has no UTF-8 form: write U+FFFD as Qt's own encoder does.
            const char32_t cp = (c >= 0xD800 && c < 0xE000) ? 0xFFFD : c;
            *dst++ = char(0xE0 | (cp >> 12));
            *dst++ = char(0x80 | ((cp >> 6) & 0x3F));
            *dst++ = char(0x80 | (cp & 0x3F));
        }
    }
    *dst++ = '"';
    // Cuts off the reserve that was not used.
    out.resize(start + (dst - begin));
}

} // namespace quillmere
