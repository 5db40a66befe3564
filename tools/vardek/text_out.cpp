/* JSON quoting and the error line (see text_out.h). */
#include "text_out.h"

#include <cstdint>
#include <cstdio>

namespace {
/* Length of the well-formed UTF-8 sequence at `p` (of `left` bytes), or 0:
 * no overlong forms, no surrogates, nothing past U+10FFFF. */
size_t Utf8Sequence(const unsigned char *p, size_t left) {
  unsigned char c = p[0];
  size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (length == 0 || length > left) return 0;
  uint32_t code = length == 1 ? c : c & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}
}  // namespace

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t at = 0; at < text.size();) {
    unsigned char c = bytes[at];
    size_t length = Utf8Sequence(bytes + at, text.size() - at);
    if (length == 0) {
      out += "\\ufffd"; /* a byte that is not part of well-formed UTF-8 */
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\', out += char(c);
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else out.append(text, at, length);
    at += length;
  }
  return out + "\"";
}

int Fail(const std::string &message) {
  std::fprintf(stderr, "vardek: %s\n", message.c_str());
  return 1;
}
