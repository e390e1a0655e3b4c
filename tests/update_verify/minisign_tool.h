/*
 * Wraps the minisign command line and the file and Base64 handling around it, so that tests work
 * with real keys and signatures. make_key_pair writes two files, sign uses the secret one and
 * returns the signature text, and KeyPair::setting encodes the public one. Data passes between the
 * steps through files on disk, so these must exist until the last read.
 */
#pragma once
// Key pairs and signatures made by the real `minisign` tool, for the verification tests.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace melvora::testing {

// Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so a command run next sees the
  // whole file.
  std::ofstream(p, std::ios::binary) << text;
}

// Returns the raw status of std::system, so compare it with 0 and not with a particular exit code.
inline int run_shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline bool have_minisign() { return run_shell("minisign -v") == 0; }

inline std::string base64_encode(const std::string& b) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < b.size(); i += 3) {
    // The uint8_t casts stop bytes of 0x80 and above from being sign-extended over their
    // neighbours.
    const unsigned v = (uint8_t(b[i]) << 16) | (uint8_t(b[i + 1]) << 8) | uint8_t(b[i + 2]);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
  }
  if (b.size() - i == 2) {
    const unsigned v = (uint8_t(b[i]) << 16) | (uint8_t(b[i + 1]) << 8);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  } else if (b.size() - i == 1) {
    // One byte left: "a" is 0x61, giving indexes 24 and 16 and so "YQ==".
    const unsigned v = uint8_t(b[i]) << 16;
    out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
  }
  return out;
}

inline std::string base64_decode(const std::string& s) {
  static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    // Expects characters of the alphabet only. Old bits shifted out at the top of v do no harm, as
    // just the lowest ones are read.
    v = (v << 6) | static_cast<unsigned>(a.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // For "YQ==" the 12 bits 24, 16 give 1552, and 1552 >> 4 is 97, "a"; the four bits left over
      // are padding.
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

struct KeyPair {
  std::filesystem::path pub, sec;

  // The setting's form: Base64 of the whole public-key file.
  std::string setting() const { return base64_encode(read_text(pub)); }
};

inline KeyPair make_key_pair(const std::filesystem::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  // -W makes a key without a password, so the tool does not stop to ask for one; -f overwrites
  // existing files.
  run_shell("minisign -G -W -f -p '" + k.pub.string() + "' -s '" + k.sec.string() + "'");
  return k;
}

// The trusted comment of a release: minisign's tab-separated fields, with the version.
inline std::string release_comment(const std::string& version, const std::string& file_name) {
  return "timestamp:1700000000\tfile:" + file_name + "\tversion:" + version;
}

// Signs `file` and answers the .minisig text; `legacy` makes the old unhashed form.
inline std::string sign(const KeyPair& key, const std::filesystem::path& file, bool legacy = false,
                        const std::string& trusted_comment = "melvora test package") {
  // The signature lies beside the file, so signing the same file again replaces it.
  const auto sig = file.string() + ".minisig";
  run_shell("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + key.sec.string() + "' -m '" +
            file.string() + "' -x '" + sig + "' -t '" + trusted_comment + "'");
  return read_text(sig);
}

}  // namespace melvora::testing
