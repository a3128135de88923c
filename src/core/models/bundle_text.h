#pragma once

#include "my_data_response.h"

#include <QByteArrayView>

#include <optional>

namespace quillmere::bundletext {

// Reads an account bundle straight from its JSON text, without building a JSON tree first:
// the tree costs more than the rest of applying a large bundle. simdjson's on-demand parser
// finds the tokens and checks the text; this maps them onto the records.
//
// It only takes the plain text that the app and the server write. On anything else (text that
// is not JSON, a value of the wrong type, a missing required field, a repeated key, a string
// escape other than the short ones, a number that is not a small integer, a date it cannot
// read...) it returns std::nullopt and the caller reads the text the usual way, which gives the
// error. So whenever it returns a bundle, it is the bundle the tree readers would give.
std::optional<MyDataResponse> read(QByteArrayView text);

} // namespace quillmere::bundletext
