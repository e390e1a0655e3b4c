#pragma once
// Checks shared by the ASC MHL tests: schema validation through xmllint, the chain against its
// generations, and a folder against its history.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "file_ops/ascmhl.h"
#include "file_ops/content_digest.h"

namespace melvora::file_ops::mhl_testing {

namespace fs = std::filesystem;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  status = pclose(p);
  return out;
}

inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Validates one file against the generation or the chain schema.
inline void expect_valid(const std::string& file) {
  const bool chain = fs::path(file).filename() == kMhlChainFile;
  const std::string schema =
      std::string(MELVORA_ASCMHL_SCHEMA_DIR) + (chain ? "/ASCMHLDirectory.xsd" : "/ASCMHL.xsd");
  int status = 0;
  const std::string out =
      run("xmllint --noout --nonet --schema " + quoted(schema) + " " + quoted(file), status);
  EXPECT_EQ(status, 0) << file << "\n" << out;
}

// Every file of the ascmhl folder validates.
inline void expect_history_valid(const std::string& root) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(root + "/ascmhl")) {
    expect_valid(e.path().string());
    ++n;
  }
  EXPECT_GE(n, 2u);
}

// The chain names every generation file once, in order, with that file's C4.
inline void expect_chain_matches(const std::string& root) {
  auto h = read_mhl_history(root);
  ASSERT_TRUE(h) << h.error();
  ASSERT_EQ(h->chain.size(), h->generations.size());
  for (size_t k = 0; k < h->chain.size(); ++k) {
    EXPECT_EQ(h->chain[k].number, static_cast<int>(k + 1));
    EXPECT_EQ(h->chain[k].path, h->generations[k].file_name);
    EXPECT_EQ(h->chain[k].c4, c4_id(slurp(root + "/ascmhl/" + h->chain[k].path)));
  }
  EXPECT_TRUE(check_mhl_chain(root, *h).empty());
}

// Every file in the folder is the listed set or is left out by the ignore patterns, and the
// listed hashes match the bytes.
inline void expect_folder_verifies_clean(const std::string& root, const std::set<std::string>& expected) {
  auto h = read_mhl_history(root);
  ASSERT_TRUE(h) << h.error();
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (rel.starts_with("ascmhl/") || rel.starts_with("Aktarim_Raporu_") ||
        rel.starts_with("Dogrulama_Raporu_"))
      continue;
    found.insert(rel);
    const MhlHash* latest = h->latest(rel);
    ASSERT_NE(latest, nullptr) << rel;
    EXPECT_EQ(*latest->xxh3, content_digest(slurp(e.path().string()))) << rel;
  }
  EXPECT_EQ(found, expected);
}

}  // namespace melvora::file_ops::mhl_testing
