/*
 * Decodes a Base64 key setting and a signature file's text into fixed-size structs, then checks a
 * file on disk against them. Parsing proves only the shape: a parsed Signature, its trusted
 * comment included, counts for nothing until verify_file accepts the same text. verify_file
 * therefore takes that text and parses it again itself. The only shared state is the one-time
 * start of libsodium.
 */
#include "update_verify/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

namespace melvora::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

void init_sodium() {
  static std::once_flag once;
  // Concurrent first callers wait here until sodium_init has returned.
  std::call_once(once, [] {
    if (sodium_init() < 0) std::fputs("libsodium could not be initialised\n", stderr);
  });
}

// Strict standard Base64 (with padding); nothing else on the line.
std::optional<std::vector<uint8_t>> base64(std::string_view text) {
  init_sodium();
  // Four characters hold three bytes; the extra 3 cover a length that is no multiple of 4. A
  // 56-character key line gets 45 bytes of room for its 42.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at a foreign character and can still succeed, so
  // trailing text shows only in where it stopped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The views point into the caller's text, which must outlive them. A final newline adds no empty
// line: "a\n" gives one line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, npos + 1 would wrap to 0 and the loop would never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

std::string key_id_hex(const std::array<uint8_t, 8>& id) {
  std::string hex;
  char buf[3];
  // The id is stored least significant byte first, so bytes 01 00 00 00 00 00 00 00 print as
  // 0000000000000001.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(buf, sizeof buf, "%02X", *it);
    hex += buf;
  }
  return hex;
}

Result<PublicKey> parse_public_key_line(std::string_view line) {
  auto bytes = base64(line);
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail(kBadKey);
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<PublicKey> parse_public_key(std::string_view setting) {
  if (setting.empty()) return fail(kNoKey);
  auto file = base64(setting);
  if (!file) return fail(kBadKey);
  const std::string text(file->begin(), file->end());
  const auto lines = split_lines(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail(kBadKey);
  auto key = parse_public_key_line(lines[1]);
  if (!key) return key;
  // The comment names the key id; a mismatch means the two lines were put together by hand.
  // minisign writes the id without leading zeros, so compare the digits that are significant.
  const std::string_view comment = lines[0];
  const auto significant = [](std::string_view hex) {
    const auto first = hex.find_first_not_of('0');
    // An id of zeros only has no significant digits and becomes empty; otherwise "00AB" becomes
    // "AB".
    return first == std::string_view::npos ? std::string_view{} : hex.substr(first);
  };
  const auto last_space = comment.rfind(' ');
  const std::string id = key_id_hex(key->key_id);
  if (last_space == std::string_view::npos || significant(comment.substr(last_space + 1)) != significant(id))
    return fail(kBadKey);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  const auto lines = split_lines(text);
  // An empty text or a lone line break counts as no signature, not as an unreadable one.
  if (lines.empty() || (lines.size() == 1 && lines[0].empty())) return fail(kNoSignature);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail(kBadSignature);
  auto sig = base64(lines[1]);
  auto global = base64(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail(kBadSignature);
  // "Ed" signs the file itself, while verify_file checks only a signature over the hash, so it
  // gets its own message.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') return fail(kLegacySignature);
  if ((*sig)[0] != 'E' || (*sig)[1] != 'D') return fail(kBadSignature);
  Signature s;
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
  std::optional<std::string> found;
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // The colon must follow the name directly, so "file" does not match "filename:x". An empty
    // value counts as found.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      if (found) return std::nullopt;  // named twice: which one was meant is not ours to guess
      found = std::string(field.substr(name.size() + 1));
    }
    if (tab == std::string_view::npos) return found;
    comment.remove_prefix(tab + 1);
  }
}

Status check_release(const Signature& signature, std::string_view version, std::string_view file_name) {
  // An absent or repeated field is nullopt, which equals no string and so refuses. Nothing here is
  // cryptographic.
  if (trusted_comment_field(signature.trusted_comment, "version") != version ||
      trusted_comment_field(signature.trusted_comment, "file") != file_name)
    return fail(std::string(kNotThisRelease) + " (beklenen: sürüm " + std::string(version) + ", dosya " +
                std::string(file_name) + ")");
  return {};
}

Status verify_file(const std::filesystem::path& file, std::string_view signature_text, const PublicKey& key) {
  init_sodium();
  auto sig = parse_signature(signature_text);
  if (!sig) return fail(sig.error());
  // Equal ids prove nothing, since neither signature covers the id; this only gives a clearer
  // message than a failed check.
  if (sig->key_id != key.key_id) return fail(kWrongKeyId);

  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(kPackageMissing);
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last, short read ends the stream yet leaves bytes to hash: 100,000 bytes arrive as
    // 65,536 and then 34,464.
    if (in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(buf.data()),
                                static_cast<unsigned long long>(in.gcount()));
  }
  // A read error also ends the loop; without this check the partial hash would be reported as
  // tampering.
  if (in.bad()) return fail(kPackageMissing);
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());

  if (crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
    return fail(kTampered);

  // The global signature covers the 64 signature bytes followed by the comment, in that order, so
  // a comment from another signature fails.
  std::vector<uint8_t> global_message(sig->signature.begin(), sig->signature.end());
  global_message.insert(global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0)
    return fail(kTrustedComment);
  return {};
}

}  // namespace melvora::updater
