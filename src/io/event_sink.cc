#include "io/event_sink.h"

namespace sackkpr {

// g++ with sanitizers takes the move of an empty event, inlined here, for a read of something
// unset; out of line, the false warning stays in this one place.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
OrderSlot::~OrderSlot() { Settle(std::nullopt); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace sackkpr
