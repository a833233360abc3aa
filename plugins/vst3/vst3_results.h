// travesty's results that are HRESULTs on Windows (enumerators above
// INT32_MAX there) as the int32 v3_result the interface returns, for the
// plugin and its test host alike.
#ifndef TRIEQ_PLUGINS_VST3_VST3_RESULTS_H
#define TRIEQ_PLUGINS_VST3_VST3_RESULTS_H

#include "travesty/base.h"

namespace trieq_vst3 {

constexpr v3_result kOk = V3_OK;
constexpr v3_result kInternalErr = static_cast<v3_result>(V3_INTERNAL_ERR);
constexpr v3_result kInvalidArg = static_cast<v3_result>(V3_INVALID_ARG);
constexpr v3_result kNomem = static_cast<v3_result>(V3_NOMEM);
constexpr v3_result kNotImplemented = static_cast<v3_result>(V3_NOT_IMPLEMENTED);
constexpr v3_result kNoInterface = static_cast<v3_result>(V3_NO_INTERFACE);

}  // namespace trieq_vst3

#endif
