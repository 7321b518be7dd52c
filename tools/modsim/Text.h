#pragma once
// The simulator's report lines and the hex and number texts of its options and
// stdin commands.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modsim {

using Bytes = std::vector<uint8_t>;

// The name the program was started by: modsim in a build, yunfanrf-modsim installed.
extern std::string g_program;

// A failed system call on stderr, with the program's name and the system's reason.
void systemError(const char *what);

// One report line on stdout, flushed at once so that a reader sees it as it happens.
void emitLine(const std::string &line);

// "AA 5C 00": upper-case hex, one space between bytes.
std::string hexSpaced(const uint8_t *p, size_t n);
std::string hexSpaced(const Bytes &b);
// Four hex digits.
std::string hex4(unsigned v);

// The value of a hex digit, -1 for any other character.
int hexDigit(char c);
// Hex text to bytes, white space between digits allowed; nullopt on odd length or a non-hex digit.
std::optional<Bytes> parseHexBytes(const std::string &text);
// A text with the escapes \r \n \t \\ \xHH as its bytes; nullopt, and in *why the
// reason, for a lone backslash, an unknown escape or \x without two hex digits.
std::optional<Bytes> unescapeText(const std::string &v, std::string *why);
// 1 to 4 hex digits, with or without 0x.
std::optional<uint16_t> hex16(const std::string &v);
// A decimal number, or hex with 0x, from min to max.
std::optional<long> number(const std::string &v, long min, long max);

} // namespace modsim
