/*
 * Runs one table of links through normalize_link twice: first each input against its expected
 * serialisation or refusal, then each expected output fed back in, which must come out unchanged.
 * A row added to the table is therefore checked both ways, so its expected value must itself be in
 * normalised form. Two small tests stand apart from the table and cover input bytes that are not
 * UTF-8 and the scheme lookup, which works on the raw text.
 */
#include "deep_link_inbox/url_normalize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace melvora::deep_link_inbox {
namespace {

struct Case {
  const char* input;
  // nullopt means the input must be refused. That differs from an empty string, because the tests
  // compare whole optionals.
  std::optional<std::string> expected;
};

// Expected values are what a WHATWG URL implementation (Node's URL) serialises, except "^" in a
// path, which the current standard encodes and Node 20 does not yet.
const Case kCases[] = {
    {"korvanex://tasks/1", "korvanex://tasks/1"},
    {"KORVANEX://Tasks/1?a=b c#F G", "korvanex://Tasks/1?a=b%20c#F%20G"},
    {"  korvanex://open?url=/a\t/b\n  ", "korvanex://open?url=/a/b"},
    {"korvanex:tasks/1", "korvanex:tasks/1"},
    {"korvanex:/x/../y", "korvanex:/y"},
    {"korvanex://x/a/./b/../c/%2e%2E/d", "korvanex://x/a/d"},
    {"korvanex://", "korvanex://"},
    {"korvanex://host/path with space/\xC3\xBC?q=\"'<>`#f \"<>`",
     "korvanex://host/path%20with%20space/%C3%BC?q=%22'%3C%3E`#f%20%22%3C%3E%60"},
    {"korvanex://user:p@ss:w@h:0080/", "korvanex://user:p%40ss%3Aw@h:80/"},
    {"korvanex://[::1]:8080/", "korvanex://[::1]:8080/"},
    {"korvanex://[1:0:0:2:0:0:0:3]/", "korvanex://[1:0:0:2::3]/"},
    {"korvanex://[::ffff:192.168.0.1]/", "korvanex://[::ffff:c0a8:1]/"},
    {"korvanex://x/{a}^|", "korvanex://x/%7Ba%7D%5E|"},
    {"korvanex:mail me?x#y", "korvanex:mail me?x#y"},
    {"https://EXAMPLE.com:443/a/../b", "https://example.com/b"},
    {"HTTP://example.com", "http://example.com/"},
    {"http://ex%41mple.com/", "http://example.com/"},
    {"https://0x7f.1/", "https://127.0.0.1/"},
    {"http:\\\\example.com\\a\\b?x='y'", "http://example.com/a/b?x=%27y%27"},
    {"https:///example.com//a", "https://example.com//a"},
    {"https://m\xC3\xBCnchen.de/", "https://xn--mnchen-3ya.de/"},
    {"file:///C|/x/../..", "file:///C:/"},
    {"file://localhost/etc/hosts", "file:///etc/hosts"},
    {"ws://h:80/", "ws://h/"},
    {"wss://h:443/x", "wss://h/x"},
    {"ftp://h:21/", "ftp://h/"},
    {"https://h/%zz%41", "https://h/%zz%41"},
    // Not absolute URLs, or not valid ones.
    {"korvanex://a b/", std::nullopt},
    {"korvanex://h:99999/", std::nullopt},
    {"korvanex://h:12x/", std::nullopt},
    {"korvanex://a\\b/c", std::nullopt},
    {"https://ex ample.com/", std::nullopt},
    {"https://192.168.0.257/", std::nullopt},
    {"https://1.2.3.4.5/", std::nullopt},
    {"not a url", std::nullopt},
    {"", std::nullopt},
    {"1abc://x", std::nullopt},
    {"/tasks/1", std::nullopt},
    {"korvanex", std::nullopt},
    {"https://", std::nullopt},
    {"http://a@/", std::nullopt},
    {"http://[::1/", std::nullopt},
};

TEST(NormalizeLink, MatchesWhatwgSerialisation) {
  for (const auto& c : kCases) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the streamed
    // input tells which row failed.
    EXPECT_EQ(normalize_link(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(NormalizeLink, IsIdempotentOnItsOwnOutput) {
  for (const auto& c : kCases) {
    // A refused input has no output to feed back.
    if (!c.expected) continue;
    EXPECT_EQ(normalize_link(*c.expected), c.expected) << "input: " << *c.expected;
  }
}

TEST(NormalizeLink, InvalidUtf8BecomesReplacementCharacter) {
  // The byte FF cannot occur in UTF-8, so it is read as U+FFFD, whose own UTF-8 bytes EF BF BD are
  // then percent-encoded in the path.
  EXPECT_EQ(normalize_link("korvanex://x/a\xFF"), "korvanex://x/a%EF%BF%BD");
}

TEST(LinkScheme, IsTheTextBeforeTheFirstColon) {
  EXPECT_EQ(link_scheme("korvanex://x"), "korvanex");
  // Without a colon there is no scheme, and the answer is empty rather than the whole text.
  EXPECT_EQ(link_scheme("nothing"), "");
}

}  // namespace
}  // namespace melvora::deep_link_inbox
