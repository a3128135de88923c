/*
 * Grows or replaces the held text, signalling only when it really changes; an append reports the
 * new length last.
 */
#include "streaming_text.h"

namespace quillmere {

void StreamingText::setText(const QString &text) {
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void StreamingText::append(const QString &piece) {
    if (piece.isEmpty())
        return;
    m_text += piece;
    emit textChanged();
    emit appended(int(m_text.size()));
}

} // namespace quillmere
