/*
 * Tests public-key parsing and package verification against keys and signatures made by the
 * installed minisign tool. Two key pairs are made once and shared; the tests then sign a package
 * or splice key files, spoil one thing at a time and compare the error with the constant expected
 * for it. The key setting is judged by two separate implementations, the parser and a CMake
 * script, and both are given similar bad keys so that they stay in agreement. Without the tool the
 * tests are skipped.
 */
#include "update_verify/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

#include "update_verify/minisign_tool.h"
#include "support/temp_dir.h"

namespace melvora::updater {
namespace {

using melvora::testing::KeyPair;
using melvora::testing::read_text;
using melvora::testing::write_text;

class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves dir_ null, which is the signal SetUp uses to skip.
    if (!melvora::testing::have_minisign()) return;
    dir_ = new melvora::testing::TempDir("melvora-minisign");
    ours_ = melvora::testing::make_key_pair(dir_->path(), "ours");
    theirs_ = melvora::testing::make_key_pair(dir_->path(), "theirs");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies can use dir_ without a null
    // check.
    if (!dir_) GTEST_SKIP() << "minisign is not installed";
  }

  static melvora::testing::TempDir* dir_;
  static KeyPair ours_, theirs_;
};
melvora::testing::TempDir* MinisignTest::dir_ = nullptr;
KeyPair MinisignTest::ours_, MinisignTest::theirs_;

// Replaces line `index` (0-based) of a .minisig text.
std::string with_line(const std::string& sig, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream in(sig);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at() throws on an index past the end, so a signature with too few lines fails the test instead
  // of passing unchanged.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Puts another key id into the signature line (bytes 2..9 of its Base64 payload).
std::string relabel(const std::string& sig, const KeyPair& as) {
  std::stringstream in(sig);
  std::string l0, l1, rest;
  std::getline(in, l0);
  std::getline(in, l1);
  // The second line of the public-key file holds the key itself; the first is a comment.
  const std::string key_line = [&] {
    std::stringstream k(read_text(as.pub));
    std::string a, b;
    std::getline(k, a);
    std::getline(k, b);
    return b;
  }();
  std::string bytes = melvora::testing::base64_decode(l1);
  const std::string key = melvora::testing::base64_decode(key_line);
  // Both payloads start with two algorithm bytes and then the eight-byte id, so the same offset
  // fits source and target. The signature bytes stay as they were: the id check passes and the
  // failure has to come from the signature check.
  bytes.replace(2, 8, key.substr(2, 8));
  return with_line(sig, 1, melvora::testing::base64_encode(bytes));
}

TEST_F(MinisignTest, VerificationTable) {
  const auto package = dir_->path() / "melvora_1.2.0.deb";
  write_text(package, std::string(200000, 'p') + "end");
  const std::string good = melvora::testing::sign(ours_, package);
  // sign() names its output after the file, so each further signature gets its own copy of the
  // package. The contents are identical, which leaves the key or the signature form as the
  // difference.
  const auto theirs_copy = dir_->path() / "theirs.deb";
  write_text(theirs_copy, read_text(package));
  const std::string by_theirs = melvora::testing::sign(theirs_, theirs_copy);
  const std::string legacy_copy_sig = [&] {
    const auto p = dir_->path() / "legacy.deb";
    write_text(p, read_text(package));
    return melvora::testing::sign(ours_, p, true);
  }();
  auto key = parse_public_key(ours_.setting());
  ASSERT_TRUE(key) << key.error();

  struct Case {
    const char* name;
    std::function<void()> prepare;  // changes the package on disk
    std::string signature;
    const char* expected;           // nullptr: verifies
  };
  // Kept in memory because the rows change or delete the file on disk.
  const std::string original = read_text(package);
  std::vector<Case> cases = {
      {"valid", [] {}, good, nullptr},
      {"flipped byte in the package",
       [&] {
         std::string bytes = original;
         bytes[123456] ^= 0x01;
         write_text(package, bytes);
       },
       good, kTampered},
      {"byte appended to the package", [&] { write_text(package, original + "x"); }, good, kTampered},
      {"wrong key id", [] {}, by_theirs, kWrongKeyId},
      {"signature by another key under our key id", [] {}, relabel(by_theirs, ours_), kTampered},
      {"damaged trusted comment", [] {}, with_line(good, 2, "trusted comment: melvora test package!"),
       kTrustedComment},
      {"missing package", [&] { std::filesystem::remove(package); }, good, kPackageMissing},
      {"no signature", [] {}, "", kNoSignature},
      {"garbled signature line", [] {}, with_line(good, 1, "not base64 at all"), kBadSignature},
      {"unhashed legacy signature", [] {}, legacy_copy_sig, kLegacySignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the package before each row, also after a row that removed it, so the order of rows
    // does not matter.
    write_text(package, original);
    c.prepare();
    const Status result = verify_file(package, c.signature, *key);
    if (!c.expected) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.expected);
    }
  }
}

TEST_F(MinisignTest, PublicKeySettingIsTheEncodedKeyFile) {
  const std::string setting = ours_.setting();
  // 152 characters, a few fewer when minisign's comment drops leading zeros of the key id.
  ASSERT_LE(setting.size(), 152u);
  // A full key file has 113 bytes: 56 for the comment line and 57 for the key line, newlines
  // included, which gives 152 Base64 characters. An id printed with one digit instead of 16 leaves
  // 98 bytes, hence 132.
  ASSERT_GE(setting.size(), 132u);
  auto key = parse_public_key(setting);
  ASSERT_TRUE(key) << key.error();
  // The id as minisign prints it in the key file's comment: upper-case hex without leading zeros.
  std::string id = key_id_hex(key->key_id);
  // The minimum keeps one digit when the id is all zeros: "00AB" becomes "AB", while "0000"
  // becomes "0", since find_first_not_of then returns npos.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  const std::string first_line = read_text(ours_.pub).substr(0, read_text(ours_.pub).find('\n'));
  // The space anchors the start of the id; without it an id that lost a leading digit would still
  // match as a suffix.
  EXPECT_TRUE(first_line.ends_with(" " + id)) << first_line << " / " << id;

  // The other key's comment over our key line: the two lines no longer belong together.
  std::string ours_file = read_text(ours_.pub), theirs_file = read_text(theirs_.pub);
  const std::string spliced = theirs_file.substr(0, theirs_file.find('\n') + 1) + ours_file.substr(ours_file.find('\n') + 1);
  const auto spliced_path = dir_->path() / "spliced.pub";
  write_text(spliced_path, spliced);
  // The secret path can stay empty because setting() reads just the public file.
  const KeyPair spliced_key{spliced_path, {}};
  EXPECT_EQ(parse_public_key(spliced_key.setting()).error(), kBadKey);
  EXPECT_EQ(parse_public_key("").error(), kNoKey);
  // 100 is a multiple of four, so the cut text is still well-formed Base64 and must be refused for
  // its content.
  EXPECT_EQ(parse_public_key(setting.substr(0, 100)).error(), kBadKey);
}

// The build's own check of the key setting (cmake -P), which stops a build with a bad key.
TEST_F(MinisignTest, BuildCheckAcceptsOnlyWellFormedKeys) {
  const std::string setting = ours_.setting();
  std::string ours_file = read_text(ours_.pub), theirs_file = read_text(theirs_.pub);
  const auto spliced_path = dir_->path() / "spliced2.pub";
  write_text(spliced_path, theirs_file.substr(0, theirs_file.find('\n') + 1) + ours_file.substr(ours_file.find('\n') + 1));
  struct Case {
    const char* name;
    std::string key;
    bool ok;
  };
  std::string flipped = setting;
  // Character 120 begins the group for file bytes 90 to 92, which lie in the key line even when
  // the id is short. Setting it to 'A' clears the top six bits of byte 90 and leaves a control
  // character there. The choice between 'A' and 'B' guarantees a real change.
  flipped[120] = flipped[120] == 'A' ? 'B' : 'A';
  const std::vector<Case> cases = {
      {"valid", setting, true},
      {"too short", setting.substr(0, 120), false},  // 148 can still be a whole key with a short id
      {"not base64", std::string(152, '*'), false},
      {"key line changed", flipped, false},
      {"comment of another key", KeyPair{spliced_path, {}}.setting(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The single quotes keep the shell from expanding the row of asterisks or splitting the key.
    const std::string cmd = std::string(MELVORA_CMAKE_COMMAND) + " '-DKEY=" + c.key + "' -P " + MELVORA_KEY_CHECK_SCRIPT;
    EXPECT_EQ(melvora::testing::run_shell(cmd) == 0, c.ok);
  }
}

// minisign names the key id in the comment without leading zeros (one key in sixteen): such a
// key is as good as any other, both at run time and in the build's check.
TEST_F(MinisignTest, KeyIdWithoutLeadingZerosIsAccepted) {
  std::optional<KeyPair> short_id;
  // With a chance of one in sixteen per key, 400 misses in a row have a probability of about 6 in
  // a million million, so the loop normally ends early.
  for (int i = 0; i < 400 && !short_id; ++i) {
    KeyPair k = melvora::testing::make_key_pair(dir_->path(), "short" + std::to_string(i));
    const std::string file = read_text(k.pub);
    const std::string comment = file.substr(0, file.find('\n'));
    // Measures the text after the last space; a full eight-byte id has 16 hex digits.
    if (comment.size() - comment.rfind(' ') - 1 < 16) short_id = k;
  }
  ASSERT_TRUE(short_id) << "no key with a leading zero in its id among 400";
  const auto key = parse_public_key(short_id->setting());
  ASSERT_TRUE(key) << key.error();
  // key_id_hex pads to full width, so the zero that the comment dropped is visible here.
  EXPECT_EQ(key_id_hex(key->key_id).front(), '0');
  const std::string cmd = std::string(MELVORA_CMAKE_COMMAND) + " '-DKEY=" + short_id->setting() + "' -P " + MELVORA_KEY_CHECK_SCRIPT;
  EXPECT_EQ(melvora::testing::run_shell(cmd), 0);
}

}  // namespace
}  // namespace melvora::updater
