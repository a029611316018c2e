// Console and scenario text shown in one result line: control characters escaped, UTF-8 kept.
#include "printable_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, EscapesControlsAndKeepsUtf8) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "Wait for message ", "Wait for message "},
      {"a line end inside a scenario text", "on-line.\r\n", "on-line.\\r\\n"},
      {"a tab and a NUL", std::string("a\tb\0c", 5), "a\\tb\\x00c"},
      {"an escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {"DEL", "a\x7f", "a\\x7F"},
      {"UTF-8 text stays", "Message reçu — ✓", "Message reçu — ✓"},
      {"a C1 control in UTF-8 form (CSI)",
       "\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},
      {"a byte that is no UTF-8", "\xff\xfe", "\\xFF\\xFE"},
      {"a sequence cut short", "ok \xc3", "ok \\xC3"},
      {"an overlong encoding of '/'", "\xc0\xaf", "\\xC0\\xAF"},
      {"a surrogate half", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(corvane::app::printable(c.text), c.shown);
  }
}

}  // namespace
