/*
 * Checks how the arguments are turned into a decision to run, show help or the version, or stop
 * with a usage error. One table covers action, exit code and whether there is text to print; the
 * other tests check the text itself.
 */
#include "host_rules/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"

namespace melvora::command_line {
namespace {

// Takes a vector so that callers can pass a braced list. The views must outlive the call, which
// string literals do.
Decision decide_for(std::vector<std::string_view> args) { return decide(args); }

TEST(CommandLine, DecidesFromTheFirstOptionThatCounts) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    int exit_code;
  };
  // Arguments are judged from left to right and the first decisive option wins: "--help --bogus"
  // gives help, "--bogus --help" a usage error. Links and plain words are passed over. Names must
  // match in full, so "--versio" and "--help=1" are errors.
  const std::vector<Case> cases = {
      {{}, Action::run, 0},
      {{"korvanex://Tasks/42"}, Action::run, 0},
      {{"korvanex://one", "korvanex://two"}, Action::run, 0},
      {{"--automation", "korvanex://x"}, Action::run, 0},
      {{"notes.txt", "-"}, Action::run, 0},  // not options: left to the application
      {{"--help"}, Action::help, 0},
      {{"-h"}, Action::help, 0},
      {{"korvanex://x", "--version"}, Action::version, 0},
      {{"--help", "--bogus"}, Action::help, 0},
      {{"--bogus", "--help"}, Action::usage_error, 2},
      {{"-x"}, Action::usage_error, 2},
      {{"--help=1"}, Action::usage_error, 2},
      {{"--versio"}, Action::usage_error, 2},
      {{"--gapplication-service"}, Action::usage_error, 2},
      {{"--", "--help", "-x"}, Action::run, 0},  // after "--" nothing is an option
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joins the arguments into one label, so a failed check shows which case it was.
    for (auto a : c.args) (shown += a) += ' ';
    const auto d = decide_for(c.args);
    EXPECT_EQ(d.action, c.action) << shown;
    EXPECT_EQ(d.exit_code, c.exit_code) << shown;
    // Text is expected exactly when the application is not going to run.
    EXPECT_EQ(d.text.empty(), c.action == Action::run) << shown;
  }
}

TEST(CommandLine, VersionNamesTheProductAndItsVersion) {
  EXPECT_EQ(decide_for({"--version"}).text,
            std::string(build::kProductName) + " " + build::kVersion + "\n");
}

TEST(CommandLine, UnknownOptionNamesItAndShowsTheShortUsage) {
  // The link in front does not hide the bad option, which is repeated in the message as it was
  // typed.
  const auto d = decide_for({"korvanex://x", "--frobnicate"});
  EXPECT_EQ(d.text,
            "melvora: bilinmeyen seçenek: --frobnicate\n"
            "Kullanım: melvora [SEÇENEK]... [korvanex://BAĞLANTI]\n"
            "Daha fazla bilgi için: melvora --help\n");
}

TEST(CommandLine, HelpStartsWithTheUsageAndListsItsOptions) {
  const auto text = decide_for({"--help"}).text;
  EXPECT_TRUE(text.starts_with("Kullanım: melvora [SEÇENEK]... [korvanex://BAĞLANTI]\n")) << text;
  EXPECT_NE(text.find("-h, --help"), std::string::npos) << text;
  EXPECT_NE(text.find("--version"), std::string::npos) << text;
  // The tests' switch is not for users.
  EXPECT_EQ(text.find("--automation"), std::string::npos) << text;
}

}  // namespace
}  // namespace melvora::command_line
