#pragma once
// Reading the service's answer texts into records. A member given twice in one object fails
// the answer; members of other names are ignored.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "viggle/error.h"
#include "viggle/types.h"

namespace viggle::client {

// The whole text as one JSON value of the record's shape; `Error::UnexpectedAnswer` with the
// reader's description otherwise. Offered for the records of types.h.
template <class T>
Result<T> parse(std::string_view text);

// The whole text as one JSON value, as the reader's DOM parser builds it (a repeated member
// keeps its last value) but nested no deeper than kAnswerDepth; false with the reader's
// description otherwise.
bool read_document(std::string_view text, nlohmann::json& document, std::string& error);

}  // namespace viggle::client
