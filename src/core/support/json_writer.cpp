#include "json_writer.h"

#include <cmath>

namespace quillmere {

void JsonWriter::beforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            m_out.append(',');
        m_first.back() = false;
    }
}

void JsonWriter::beginObject() {
    beforeValue();
    m_out.append('{');
    m_first.push_back(true);
}

void JsonWriter::endObject() {
    m_out.append('}');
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

void JsonWriter::key(QLatin1StringView name) { key(QString(name)); }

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
    m_out.append(QByteArray::number(v));
}

void JsonWriter::value(double v) {
    beforeValue();
    if (!std::isfinite(v)) {
        m_out.append("null");
        return;
    }
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        m_out.append(QByteArray::number(qint64(v)));
    else
        m_out.append(QByteArray::number(v, 'g', 17));
}

void JsonWriter::value(const QString &v) {
    beforeValue();
    appendEscaped(m_out, v);
}

void JsonWriter::value(QLatin1StringView v) { value(QString(v)); }

void JsonWriter::raw(const QByteArray &json) {
    beforeValue();
    m_out.append(json);
}

void JsonWriter::appendEscaped(QByteArray &out, const QString &text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xF]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

} // namespace quillmere
