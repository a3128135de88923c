// Differential check of the fast bundle reader: whenever it accepts a text, the JSON-tree
// readers must accept it too and give the same bundle, written back byte for byte the same.
// Texts it declines are read the usual way, so declining is always safe.

#include "models/bundle_text.h"
#include "models/my_data_response.h"
#include "support/app_error.h"
#include "support/console.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quillmere;

namespace {

[[noreturn]] void mismatch(const char *what, const QByteArray &text) {
    std::fprintf(stderr, "fast bundle reader: %s\n%s\n", what, text.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = [] {
        setConsoleSink([](const QString &) {});
        return true;
    }();
    (void)quiet;

    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<MyDataResponse> fast = bundletext::read(text);
    if (!fast)
        return 0;

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        mismatch("accepted text that is not a JSON object", text);
    try {
        const MyDataResponse tree = MyDataResponse::fromJsonStrict(doc.object());
        if (tree.toJson() != fast->toJson())
            mismatch("read a different bundle", text);
    } catch (const AppError &) {
        mismatch("accepted a bundle the tree readers refuse", text);
    }
    return 0;
}
