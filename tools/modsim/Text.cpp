/*
 * Converts between raw bytes and the text that people read and type. In one direction bytes and
 * values become upper-case hex, which can go out as whole lines on stdout. In the other, option
 * and command texts are checked character by character, with hexDigit judging the hex ones. The
 * parsers return nullopt at the first fault, so a caller gets a complete value or none.
 */
#include "Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace modsim {

std::string g_program = "modsim";

void systemError(const char *what)
{
    std::perror((g_program + ": " + what).c_str());
}

void emitLine(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hexSpaced(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Two digits and a space per byte, one more than needed since the first byte has no space
    // before it.
    s.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0x0F];
    }
    return s;
}

std::string hexSpaced(const Bytes &b)
{
    return hexSpaced(b.data(), b.size());
}

std::string hex4(unsigned v)
{
    // Room for four digits and the terminator; the mask below keeps it to that, so 0x12345 gives
    // "2345".
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<Bytes> parseHexBytes(const std::string &text)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (hexDigit(c) < 0)
            return std::nullopt;
        digits += c;
    }
    // Counted after white space is dropped, so "A A5 C" is AA 5C. Empty text passes and gives no
    // bytes, not nullopt.
    if (digits.size() % 2)
        return std::nullopt;
    Bytes out;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(uint8_t(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    return out;
}

std::optional<Bytes> unescapeText(const std::string &v, std::string *why)
{
    Bytes out;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c != '\\') {
            out.push_back(uint8_t(c));
            continue;
        }
        if (++i >= v.size()) {
            *why = "lone backslash at the end";
            return std::nullopt;
        }
        switch (v[i]) {
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'x': {
            // A digit past the end counts as -1, so a text ending in \x4 is refused without
            // reading beyond it.
            const int h = i + 1 < v.size() ? hexDigit(v[i + 1]) : -1;
            const int l = i + 2 < v.size() ? hexDigit(v[i + 2]) : -1;
            if (h < 0 || l < 0) {
                *why = "\\x needs two hex digits";
                return std::nullopt;
            }
            out.push_back(uint8_t(h * 16 + l));
            // Moves to the second digit; the loop's own step then passes it.
            i += 2;
            break;
        }
        default:
            *why = "unknown escape \\" + std::string(1, v[i]);
            return std::nullopt;
        }
    }
    return out;
}

std::optional<uint16_t> hex16(const std::string &v)
{
    std::string t = v;
    // A bare "0x" keeps its prefix and fails below at the x.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    if (t.empty() || t.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (char c : t) {
        int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + unsigned(d);
    }
    return uint16_t(value);
}

std::optional<long> number(const std::string &v, long min, long max)
{
    const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    // strtol sets errno on overflow but does not clear it on success.
    errno = 0;
    char *end = nullptr;
    // The base is explicit, so "010" is ten, not octal eight.
    long n = std::strtol(v.c_str(), &end, hex ? 16 : 10);
    if (v.empty() || errno || *end || n < min || n > max)
        return std::nullopt;
    return n;
}

} // namespace modsim
