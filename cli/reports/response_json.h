// The measured response as one JSON object (docs/json.md gives its fields).
#ifndef TRIEQ_CLI_RESPONSE_JSON_H
#define TRIEQ_CLI_RESPONSE_JSON_H

#include <string>

#include "base/settings.h"
#include "reports/response.h"

namespace trieq_cli {

// One line, newline included: the rate, the frequencies, each band's curve
// with its settings as the library receives them, and the total.
std::string ResponseJson(const EqSettings& eq, const Response& r);

}  // namespace trieq_cli

#endif
