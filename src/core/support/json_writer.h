#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quillmere {

// Writes compact JSON text with keys in the order they are given (QJsonObject would sort
// them). Records write their forms through it; the text is UTF-8.
class JsonWriter {
public:
    JsonWriter() { m_out.reserve(1024); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QLatin1StringView name);
    void key(const QString &name);

    void null();
    void value(bool v);
    void value(int v) { value(qint64(v)); }
    void value(qint64 v);
    void value(double v);
    void value(const QString &v);
    void value(QLatin1StringView v);

    template <typename T>
    void value(const std::optional<T> &v) {
        if (v)
            value(*v);
        else
            null();
    }

    // A string known to be printable ASCII without quotes or backslashes (dates, numbers).
    void asciiString(const char *text, qsizetype length);

    // Inserts text that already is valid JSON (e.g. a nested record's form).
    void raw(const QByteArray &json);

    const QByteArray &text() const { return m_out; }
    QByteArray take() { return std::move(m_out); }

    static void appendEscaped(QByteArray &out, const QString &text);

private:
    void beforeValue();

    QByteArray m_out;
    std::vector<bool> m_first; // per open container: nothing written in it yet
    bool m_afterKey = false;
};

} // namespace quillmere
