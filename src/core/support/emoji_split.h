#pragma once

#include <QString>

namespace quillmere {

// True when the text holds, anywhere, one of the code units that count as emoji for task names:
// U+00A9, U+00AE, U+2000..U+3300, or a high surrogate D83C/D83D/D83E followed by D000..DFFF.
// Matched on UTF-16 code units; the range also takes in punctuation such as 【 and kana.
bool _isEmoji(const QString &text);

struct EmojiSplit {
    QString emoji; // empty when the name does not begin with one
    QString title;
};

// Splits a task name into its leading emoji (the first user-perceived character, when it is
// an emoji) and the title shown beside it. A name that is only an emoji keeps it as the title.
EmojiSplit splitEmoji(const QString &name);

} // namespace quillmere
