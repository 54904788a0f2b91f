// Code page 866, the program's own text, shown on a host whose text is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace sackkpr {

// Code page 866 text as UTF-8. With `pass_utf8`, sequences that already are valid UTF-8 (host
// file names) pass unchanged.
std::string Cp866ToUtf8(std::string_view text, bool pass_utf8 = true);
// The same, appended to `out`.
void AppendCp866AsUtf8(std::string_view text, bool pass_utf8, std::string* out);

}  // namespace sackkpr
