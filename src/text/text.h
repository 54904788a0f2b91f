// Word splitting, code page 866 upper-casing and decimal conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sackkpr {

// The first `capacity` bytes of `text`.
std::string Cut(std::string_view text, size_t capacity);

char UpperCase866(char c);
std::string UpperCase866(std::string_view text);
// Whether the two texts are equal once both are upper-cased.
bool SameUpperCase866(std::string_view a, std::string_view b);

// The text without the blanks and tabs around it.
std::string TrimBlanks(std::string_view text);

// The text with every control character as '?', as `ls` shows names on a terminal: a file name
// with a line end in it cannot start a line of its own in the console or the log.
std::string Printable(std::string_view text);
// Whether Printable would leave the text as it is.
bool AllPrintable(std::string_view text);

// The words of a line of a list, separated by blanks or tabs, however many there are.
std::vector<std::string> Words(std::string_view text);

int16_t WordCount(std::string_view text, char delimiter);
std::string ExtractWord(std::string_view text, char delimiter, int16_t index);

// Parses the full number syntax into 32 bits; false for anything that is no number.
bool ParseNumber32(std::string_view text, int32_t* value);
// Low 16 bits of the number, 0 when the text is no number.
uint16_t StrToInt(std::string_view text);

}  // namespace sackkpr
