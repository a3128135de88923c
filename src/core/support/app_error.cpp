/*
 * Builds an error together with its text, once, at construction, so that what() can hand out a
 * pointer into bytes the object keeps.
 */
#include "app_error.h"

namespace quillmere {

// m_what must stay declared after m_kind and m_message, since toString() reads both while m_what
// is initialised.
AppError::AppError(Kind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(toString().toUtf8()) {}

QString AppError::kindName(Kind kind) {
    switch (kind) {
    case Kind::Exception:
        return QStringLiteral("Exception");
    case Kind::TimeoutException:
        return QStringLiteral("TimeoutException");
    case Kind::FormatException:
        return QStringLiteral("FormatException");
    case Kind::TypeError:
        return QStringLiteral("TypeError");
    case Kind::ClientException:
        return QStringLiteral("ClientException");
    }
    return QStringLiteral("Exception");
}

QString AppError::toString() const { return kindName(m_kind) + QStringLiteral(": ") + m_message; }

} // namespace quillmere
