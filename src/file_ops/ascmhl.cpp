/*
 * Keeps an ASC MHL history for a folder: numbered XML files, each listing files with their XXH3
 * hashes, plus a chain file that records the C4 ID of each of those files. Reading sorts the
 * generation files by number, runs each through a GMarkup state machine and then loads the chain.
 * Appending reads that history to pick the next number, writes the new generation, and only then
 * replaces the chain, so the chain does not name a file before it is on disk. Checking hashes the
 * generation files again and compares them with the chain. Queries and ignore matching work on the
 * data in memory.
 */
#include "file_ops/ascmhl.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <glib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "core/utf8.h"
#include "file_ops/content_digest.h"
#include "file_ops/file_io.h"
#include "file_ops/path_parts.h"

namespace melvora::file_ops {

namespace {

namespace fs = std::filesystem;

// Escapes text for both element content and double-quoted attribute values. Input passes through
// utf8_lossy first, so what remains to handle here is markup characters and control bytes.
std::string xml_escape(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where plain char is signed, bytes of multi-byte characters are negative; without this cast
    // they would pass the `< 0x20` test and be replaced.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // XML 1.0 has no way to carry other control characters, escaped or not.
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') out += "\xEF\xBF\xBD";
        else out.push_back(c);
    }
  }
  return out;
}

// Drops a namespace prefix, so "mhl:hash" and "hash" compare equal. The prefix is not checked
// against any namespace.
std::string local_name(const char* qname) {
  const char* colon = std::strrchr(qname, ':');
  return colon ? std::string(colon + 1) : std::string(qname);
}

std::string trim(std::string_view s) {
  const auto not_space = [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; };
  const auto b = std::find_if(s.begin(), s.end(), not_space);
  const auto e = std::find_if(s.rbegin(), s.rend(), not_space).base();
  // For blank input b stops at the end and e at the beginning, so b < e fails and the result is
  // empty instead of a reversed range.
  return b < e ? std::string(b, e) : std::string();
}

std::optional<uint64_t> parse_hex64(std::string_view s) {
  // Sixteen hex digits fill exactly 64 bits, so longer input is refused before parsing.
  if (s.empty() || s.size() > 16) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // The pointer test demands that the whole text was consumed: "12g4" stops at the g and yields
  // nothing.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> parse_u64(std::string_view s) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// xs:dateTime to seconds since the epoch; the fraction is dropped and a missing zone is UTC.
std::optional<int64_t> parse_date_time(std::string_view s) {
  std::string text(s);
  GDateTime* dt = g_date_time_new_from_iso8601(text.c_str(), nullptr);
  // With no default zone given, GLib refuses text that names none, so a failed first try is
  // repeated with "Z" added. Text that is malformed for another reason fails both times.
  if (!dt) {
    text += "Z";
    dt = g_date_time_new_from_iso8601(text.c_str(), nullptr);
  }
  if (!dt) return std::nullopt;
  const int64_t v = g_date_time_to_unix(dt);
  g_date_time_unref(dt);
  return v;
}

std::string format_utc(std::chrono::system_clock::time_point t, const char* format) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  // gmtime_r fills a local struct, where gmtime would share one static buffer between threads.
  std::tm tm{};
  gmtime_r(&secs, &tm);
  std::array<char, 64> buf{};
  // strftime returns 0 when the result does not fit in 64 bytes, which gives an empty string.
  const size_t n = std::strftime(buf.data(), buf.size(), format, &tm);
  return std::string(buf.data(), n);
}

std::string host_name() {
  std::array<char, 256> buf{};
  // One byte less than the buffer is offered, so the zero-filled last byte still ends a name that
  // was cut short.
  if (gethostname(buf.data(), buf.size() - 1) != 0) return "localhost";
  return buf.data();
}

// Read side: one small state machine over the elements that matter; everything else (metadata,
// references, directory hashes, other tools' additions) is passed over.
struct GenerationParse {
  MhlGeneration gen;
  // Local names of the open elements, outermost first. The end callback relies on it for both the
  // closing element and its parent.
  std::vector<std::string> stack;
  // Character data since the last start or end tag. It has to be accumulated because the parser
  // may deliver one text in several pieces.
  std::string text;
  MhlHash current;
  bool in_hash = false;
  // Tells a real generation file from some other well-formed XML; read_mhl_history refuses the
  // file when it is false.
  bool seen_root = false;
};

struct ChainParse {
  std::vector<MhlChainLink> links;
  std::vector<std::string> stack;
  std::string text;
  MhlChainLink current;
  bool seen_root = false;
};

// Looks an attribute up by local name in GMarkup's parallel, null-terminated arrays. The result
// points into those arrays, so it must be used before the callback returns.
const char* attribute(const gchar** names, const gchar** values, const char* wanted) {
  for (size_t i = 0; names[i]; ++i)
    if (local_name(names[i]) == wanted) return values[i];
  return nullptr;
}

void generation_start(GMarkupParseContext*, const gchar* element, const gchar** names,
                      const gchar** values, gpointer data, GError**) {
  auto& p = *static_cast<GenerationParse*>(data);
  const std::string name = local_name(element);
  p.text.clear();
  if (p.stack.empty()) p.seen_root = name == "hashlist";
  // The parent has to be read before the push below, which makes this element the top of the
  // stack.
  const std::string parent = p.stack.empty() ? "" : p.stack.back();
  p.stack.push_back(name);
  // Matching on the parent too keeps a "hash" element found elsewhere from starting an entry. The
  // fresh MhlHash clears what the previous entry left behind.
  if (name == "hash" && parent == "hashes") {
    p.in_hash = true;
    p.current = MhlHash{};
  } else if (p.in_hash && name == "path" && parent == "hash") {
    // An unreadable size becomes 0, while an unreadable modification date leaves mtime_s unset.
    if (const char* size = attribute(names, values, "size"))
      p.current.size = parse_u64(size).value_or(0);
    if (const char* mod = attribute(names, values, "lastmodificationdate"))
      p.current.mtime_s = parse_date_time(mod);
  } else if (p.in_hash && name == "xxh3" && parent == "hash") {
    const char* action = attribute(names, values, "action");
    // A missing or unknown action counts as Original, so only an explicit "failed" keeps the hash
    // out of MhlHistory::latest.
    const std::string a = action ? action : "original";
    p.current.action = a == "verified" ? MhlAction::Verified
                       : a == "failed" ? MhlAction::Failed
                                       : MhlAction::Original;
    if (const char* date = attribute(names, values, "hashdate"))
      if (auto secs = parse_date_time(date))
        p.current.hash_date = std::chrono::system_clock::from_time_t(*secs);
  }
}

void generation_end(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
  auto& p = *static_cast<GenerationParse*>(data);
  // GMarkup has already checked that tags are balanced, so the top of the stack is the closing
  // element and cannot be missing.
  const std::string name = p.stack.back();
  p.stack.pop_back();
  const std::string parent = p.stack.empty() ? "" : p.stack.back();
  const std::string value = trim(p.text);
  if (p.in_hash && parent == "hash") {
    // A value that is not valid hex leaves xxh3 empty; the entry is still kept and its path still
    // listed.
    if (name == "path") p.current.path = value;
    else if (name == "xxh3") p.current.xxh3 = parse_hex64(value);
  } else if (name == "hash" && parent == "hashes" && p.in_hash) {
    p.in_hash = false;
    p.gen.hashes.push_back(std::move(p.current));
  } else if (parent == "creatorinfo") {
    if (name == "hostname") p.gen.creator.hostname = value;
    else if (name == "tool") p.gen.creator.tool = value;
    else if (name == "comment") p.gen.creator.comment = value;
    else if (name == "creationdate")
      if (auto secs = parse_date_time(value))
        p.gen.creator.creation_date = std::chrono::system_clock::from_time_t(*secs);
  } else if (parent == "processinfo" && name == "process") {
    // Anything other than the exact text "in-place" is read as Transfer.
    p.gen.process = value == "in-place" ? MhlProcess::InPlace : MhlProcess::Transfer;
  } else if (parent == "ignore" && name == "pattern") {
    p.gen.ignore.push_back(value);
  }
  // Clearing here stops the whitespace after a closed child from joining the text of the next
  // element.
  p.text.clear();
}

void collect_text(GMarkupParseContext*, const gchar* text, gsize len, gpointer data, GError**) {
  static_cast<GenerationParse*>(data)->text.append(text, len);
}

void chain_start(GMarkupParseContext*, const gchar* element, const gchar** names,
                 const gchar** values, gpointer data, GError**) {
  auto& p = *static_cast<ChainParse*>(data);
  const std::string name = local_name(element);
  p.text.clear();
  if (p.stack.empty()) p.seen_root = name == "ascmhldirectory";
  p.stack.push_back(name);
  // Depth 2 means a direct child of the root. The element shares its name with the root of a
  // generation file, so depth is what places it.
  if (name == "hashlist" && p.stack.size() == 2) {
    p.current = MhlChainLink{};
    if (const char* nr = attribute(names, values, "sequencenr"))
      p.current.number = static_cast<int>(parse_u64(nr).value_or(0));
  }
}

void chain_end(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
  auto& p = *static_cast<ChainParse*>(data);
  const std::string name = p.stack.back();
  p.stack.pop_back();
  // The closing element is already popped, so a depth of 2 here means it sat directly inside a
  // chain entry.
  if (p.stack.size() == 2 && p.stack.back() == "hashlist") {
    if (name == "path") p.current.path = trim(p.text);
    else if (name == "c4") p.current.c4 = trim(p.text);
  } else if (name == "hashlist" && p.stack.size() == 1) {
    p.links.push_back(std::move(p.current));
  }
  p.text.clear();
}

void chain_text(GMarkupParseContext*, const gchar* text, gsize len, gpointer data, GError**) {
  static_cast<ChainParse*>(data)->text.append(text, len);
}

// Runs a whole document through the callbacks and turns a GError into a failed Status. The
// callbacks cast the user pointer without a check, so `parser` must be the table written for this
// State type.
template <class State>
Status parse_markup(const std::string& xml, const GMarkupParser& parser, State& state) {
  GMarkupParseContext* ctx = g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION,
                                                        &state, nullptr);
  GError* error = nullptr;
  // The second call is what reports a document that ends with elements still open. It runs only if
  // the first succeeded, so `error` is set at most once.
  const bool ok = g_markup_parse_context_parse(ctx, xml.data(), static_cast<gssize>(xml.size()),
                                               &error) &&
                  g_markup_parse_context_end_parse(ctx, &error);
  g_markup_parse_context_free(ctx);
  if (ok) return {};
  // The text is copied out before the GError that owns it is freed.
  std::string message = error ? error->message : "?";
  if (error) g_error_free(error);
  return fail(message);
}

Result<std::string> read_whole(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    std::string message = error ? error->message : "?";
    if (error) g_error_free(error);
    return fail(message);
  }
  // Built from the length and not from the terminator, so zero bytes survive and c4_id sees the
  // exact file content.
  std::string out(contents, length);
  g_free(contents);
  return out;
}

// "0007_..." -> 7; 0 when the name is not a generation file's.
int generation_number(std::string_view file_name) {
  // Ten characters is the shortest accepted name, such as "0007_x.mhl". Four characters that are
  // not all digits fall through to 0 as well.
  if (file_name.size() < 10 || !file_name.ends_with(".mhl") || file_name[4] != '_') return 0;
  return static_cast<int>(parse_u64(file_name.substr(0, 4)).value_or(0));
}

// Flushes the directory itself: fsync on a file does not promise that its new or renamed directory
// entry survives a crash.
Status sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(error_text(errno));
  const int rc = ::fsync(fd);
  // Saved at once because close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) return fail(error_text(err));
  return {};
}

// Writes `content` into a new file; -EEXIST when the name is taken. Nothing is left behind on
// failure.
int write_new_file(const std::string& path, std::string_view content) {
  // O_EXCL makes the existence check and the creation one step. A taken name returns from the next
  // line, before the unlink further down, so another writer's file is not removed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return -errno;
  size_t done = 0;
  int err = 0;
  // write may accept fewer bytes than asked, so the loop continues from `done`; an interrupted
  // call is repeated.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // Close can report a late write error too, but it does not replace an earlier one.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return -err;
  }
  return 0;
}

}  // namespace

// These names are written into the XML and are the ones generation_start compares against, so both
// must change together.
std::string_view mhl_action_name(MhlAction a) {
  switch (a) {
    case MhlAction::Original: return "original";
    case MhlAction::Verified: return "verified";
    case MhlAction::Failed: return "failed";
  }
  return "original";
}

// Walks backwards through generations and their entries, so the newest usable hash wins. Failed
// entries and entries without an xxh3 are skipped: if generation 3 failed and generation 2
// verified, the one from 2 is returned. The pointer refers into this history and dies with it or
// when its vectors change. Null means no usable hash.
const MhlHash* MhlHistory::latest(std::string_view path) const {
  for (auto g = generations.rbegin(); g != generations.rend(); ++g)
    for (auto h = g->hashes.rbegin(); h != g->hashes.rend(); ++h)
      if (h->path == path && h->xxh3 && h->action != MhlAction::Failed) return &*h;
  return nullptr;
}

// Each path appears once, in order of first appearance; the set only detects repeats, since its
// own order would be alphabetical.
std::vector<std::string> MhlHistory::listed_paths() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const MhlGeneration& g : generations)
    for (const MhlHash& h : g.hashes)
      if (seen.insert(h.path).second) out.push_back(h.path);
  return out;
}

// Only the newest generation counts; patterns of older ones are not merged in. The defaults apply
// when it has none or there is no history.
std::vector<std::string> MhlHistory::ignore_patterns() const {
  if (generations.empty() || generations.back().ignore.empty()) return default_ignore_patterns();
  return generations.back().ignore;
}

// Written for mhl_ignored: none has a slash inside, so they match by bare name at any depth.
std::vector<std::string> default_ignore_patterns() {
  return {".DS_Store", "ascmhl", "ascmhl/", "Aktarim_Raporu_*.html", "Dogrulama_Raporu_*.html"};
}

// Whole seconds with a literal Z, a form parse_date_time accepts.
std::string iso_utc(std::chrono::system_clock::time_point t) {
  return format_utc(t, "%Y-%m-%dT%H:%M:%SZ");
}

// The four-digit padding is what generation_number relies on: 7 becomes "0007" with the underscore
// at index 4. A number above 9999 would shift it and the file would no longer be recognised.
// `folder_name` goes in as given, so it must be a single path component.
std::string mhl_generation_file_name(int number, std::string_view folder_name,
                                     std::chrono::system_clock::time_point when) {
  std::array<char, 8> nr{};
  std::snprintf(nr.data(), nr.size(), "%04d", number);
  return std::string(nr.data()) + "_" + std::string(folder_name) + "_" +
         format_utc(when, "%Y-%m-%d_%H%M%SZ") + ".mhl";
}

// Hashes with SHA-512 and writes the digest in base 58 after "c4", always 90 characters. 88 digits
// are enough because 58^88 exceeds 2^512 while 58^87 does not; shorter numbers are padded with
// '1', the digit for zero.
std::string c4_id(std::string_view bytes) {
  static constexpr std::string_view kAlphabet =
      "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  // A local static runs sodium_init once, even with several threads arriving together.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<unsigned char, crypto_hash_sha512_BYTES> digest{};
  crypto_hash_sha512(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  // The digest as one big-endian number, divided by 58 over and over.
  std::array<unsigned char, crypto_hash_sha512_BYTES> n = digest;
  std::string digits;
  auto is_zero = [&] { return std::all_of(n.begin(), n.end(), [](unsigned char b) { return b == 0; }); };
  while (!is_zero()) {
    unsigned remainder = 0;
    for (unsigned char& b : n) {
      // The remainder is at most 57, so acc is at most 57 * 256 + 255 = 14847, and 14847 / 58 =
      // 255 still fits in the byte.
      const unsigned acc = remainder * 256 + b;
      b = static_cast<unsigned char>(acc / 58);
      remainder = acc % 58;
    }
    // Each pass yields the lowest remaining digit, so digits and padding collect in reverse order
    // until the final std::reverse.
    digits.push_back(kAlphabet[remainder]);
  }
  while (digits.size() < 88) digits.push_back('1');
  std::reverse(digits.begin(), digits.end());
  return "c4" + digits;
}

// True when the path or a folder above it matches a pattern. For "A/ascmhl/x.mhl" and the pattern
// "ascmhl/", the prefix "A" does not match, then "A/ascmhl" does by its last name, so everything
// below is ignored too.
bool mhl_ignored(const std::vector<std::string>& patterns, std::string_view rel_path,
                 bool is_dir) {
  const std::string path(rel_path);
  // Each level of the path is tested as a folder, the last one as what it is.
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const bool last = slash == std::string::npos;
    const std::string prefix = last ? path : path.substr(0, slash);
    const std::string name = prefix.substr(prefix.rfind('/') == std::string::npos ? 0 : prefix.rfind('/') + 1);
    const bool dir = last ? is_dir : true;
    // Taken by copy because the slashes are stripped from it below.
    for (std::string p : patterns) {
      if (p.empty()) continue;
      bool only_dirs = false;
      // The trailing slash is removed before the search for an inner one, so "ascmhl/" stays a
      // name pattern limited to folders and does not become anchored.
      if (p.back() == '/') {
        only_dirs = true;
        p.pop_back();
      }
      if (p.empty() || (only_dirs && !dir)) continue;
      const bool anchored = p.find('/') != std::string::npos;
      if (anchored) {
        if (p.front() == '/') p.erase(0, 1);
        if (fnmatch(p.c_str(), prefix.c_str(), FNM_PATHNAME) == 0) return true;
      } else if (fnmatch(p.c_str(), name.c_str(), 0) == 0) {
        return true;
      }
    }
    if (last) return false;
    start = slash + 1;
  }
}

// Produces the layout that generation_start and generation_end read. The generation number and
// file name are not in the XML; the reader takes both from the name on disk.
std::string mhl_generation_xml(const MhlGeneration& gen) {
  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n";
  x += "  <creatorinfo>\n";
  x += "    <creationdate>" + iso_utc(gen.creator.creation_date) + "</creationdate>\n";
  x += "    <hostname>" + xml_escape(gen.creator.hostname) + "</hostname>\n";
  x += "    <tool version=\"" + xml_escape(gen.creator.tool_version) + "\">" +
       xml_escape(gen.creator.tool) + "</tool>\n";
  if (!gen.creator.comment.empty())
    x += "    <comment>" + xml_escape(gen.creator.comment) + "</comment>\n";
  x += "  </creatorinfo>\n";
  x += "  <processinfo>\n";
  x += std::string("    <process>") +
       (gen.process == MhlProcess::InPlace ? "in-place" : "transfer") + "</process>\n";
  if (!gen.ignore.empty()) {
    x += "    <ignore>\n";
    for (const std::string& p : gen.ignore) x += "      <pattern>" + xml_escape(p) + "</pattern>\n";
    x += "    </ignore>\n";
  }
  x += "  </processinfo>\n";
  if (!gen.hashes.empty()) {
    x += "  <hashes>\n";
    for (const MhlHash& h : gen.hashes) {
      x += "    <hash>\n";
      x += "      <path size=\"" + std::to_string(h.size) + "\"";
      if (h.mtime_s)
        x += " lastmodificationdate=\"" +
             iso_utc(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(*h.mtime_s))) +
             "\"";
      x += ">" + xml_escape(h.path) + "</path>\n";
      // An entry without a hash keeps its path line, so the file stays listed though latest()
      // passes over it.
      if (h.xxh3)
        x += "      <xxh3 action=\"" + std::string(mhl_action_name(h.action)) + "\" hashdate=\"" +
             iso_utc(h.hash_date) + "\">" + hex16(*h.xxh3) + "</xxh3>\n";
      x += "    </hash>\n";
    }
    x += "  </hashes>\n";
  }
  x += "</hashlist>\n";
  return x;
}

// Writes the links in the order given, as the complete file; append_mhl_generation replaces the
// old chain instead of editing it.
std::string mhl_chain_xml(const std::vector<MhlChainLink>& chain) {
  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n";
  for (const MhlChainLink& l : chain) {
    x += "  <hashlist sequencenr=\"" + std::to_string(l.number) + "\">\n";
    x += "    <path>" + xml_escape(l.path) + "</path>\n";
    x += "    <c4>" + xml_escape(l.c4) + "</c4>\n";
    x += "  </hashlist>\n";
  }
  x += "</ascmhldirectory>\n";
  return x;
}

// A missing folder is an empty history, not an error. One generation file that cannot be read or
// parsed fails the whole call, so callers do not work from a history with silent gaps.
Result<MhlHistory> read_mhl_history(const std::string& root) {
  MhlHistory history;
  const std::string folder = join_path(root, kMhlFolder);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return history;

  std::vector<std::pair<int, std::string>> files;
  // A failed increment sets ec and ends the loop, so the check after it separates an error from a
  // normal end.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (const int nr = generation_number(name); nr > 0) files.emplace_back(nr, name);
  }
  if (ec) return fail("ASC MHL klasörü okunamadı (" + folder + "): " + ec.message());
  // Directory order is arbitrary, while latest() and ignore_patterns() depend on the newest
  // generation being last. Equal numbers are ordered by name.
  std::sort(files.begin(), files.end());

  static const GMarkupParser kGeneration = {generation_start, generation_end, collect_text,
                                            nullptr, nullptr};
  for (const auto& [nr, name] : files) {
    auto xml = read_whole(join_path(folder, name));
    if (!xml) return fail("ASC MHL dosyası okunamadı (" + name + "): " + xml.error());
    GenerationParse p;
    if (auto ok = parse_markup(*xml, kGeneration, p); !ok || !p.seen_root)
      return fail("ASC MHL dosyası çözümlenemedi (" + name + "): " +
                  (ok ? std::string("hashlist öğesi yok") : ok.error()));
    p.gen.number = nr;
    p.gen.file_name = name;
    history.generations.push_back(std::move(p.gen));
  }

  const std::string chain_path = join_path(folder, kMhlChainFile);
  // No chain file leaves `chain` empty; check_mhl_chain then reports each generation as
  // unrecorded.
  if (fs::exists(chain_path, ec)) {
    auto xml = read_whole(chain_path);
    if (!xml) return fail("ASC MHL zinciri okunamadı: " + xml.error());
    static const GMarkupParser kChain = {chain_start, chain_end, chain_text, nullptr, nullptr};
    ChainParse p;
    if (auto ok = parse_markup(*xml, kChain, p); !ok || !p.seen_root)
      return fail("ASC MHL zinciri çözümlenemedi: " +
                  (ok ? std::string("ascmhldirectory öğesi yok") : ok.error()));
    history.chain = std::move(p.links);
  }
  return history;
}

// Compares in both directions: each link against the file it names, then each loaded generation
// against the links. Problems are collected instead of stopping at the first, and an empty result
// means both sides agree.
std::vector<std::string> check_mhl_chain(const std::string& root, const MhlHistory& history) {
  std::vector<std::string> problems;
  const std::string folder = join_path(root, kMhlFolder);
  std::set<std::string> chained;
  for (const MhlChainLink& l : history.chain) {
    chained.insert(l.path);
    auto bytes = read_whole(join_path(folder, l.path));
    if (!bytes) problems.push_back("Zincirdeki nesil dosyası yok: " + l.path);
    else if (c4_id(*bytes) != l.c4) problems.push_back("Nesil dosyası değişmiş: " + l.path);
  }
  // This can occur when append_mhl_generation stops after writing the generation but before
  // replacing the chain.
  for (const MhlGeneration& g : history.generations)
    if (!chained.contains(g.file_name))
      problems.push_back("Zincirde kaydı olmayan nesil dosyası: " + g.file_name);
  return problems;
}

// Returns the path of the new generation file. `gen` is changed as well: number and file_name are
// set, and an empty hostname is filled in. The root must already exist, as mkdir creates just the
// last level.
Result<std::string> append_mhl_generation(const std::string& root, MhlGeneration& gen) {
  const std::string folder = join_path(root, kMhlFolder);
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
    return fail("ASC MHL klasörü oluşturulamadı (" + folder + "): " + error_text(errno));
  if (gen.creator.hostname.empty()) gen.creator.hostname = host_name();
  fs::path normal = fs::path(root).lexically_normal();
  // A trailing slash leaves an empty filename: "/media/A/" becomes "/media/A" here, and the folder
  // name "A".
  if (normal.filename().empty()) normal = normal.parent_path();
  const std::string folder_name = normal.filename().string();

  // Another writer may take a number at the same moment: the exclusive create decides, and the
  // loser takes the next one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Read again on each attempt, so the number taken by the other writer is counted.
    auto history = read_mhl_history(root);
    if (!history) return fail(history.error());
    int next = 1;
    for (const MhlGeneration& g : history->generations) next = std::max(next, g.number + 1);
    // Links count as well as files, so the number of a deleted generation is not reused: files up
    // to 3 and links up to 4 give 5.
    for (const MhlChainLink& l : history->chain) next = std::max(next, l.number + 1);
    if (next > 9999) return fail("ASC MHL geçmişi dolu: 9999 nesil");

    gen.number = next;
    gen.file_name = mhl_generation_file_name(next, folder_name, gen.creator.creation_date);
    const std::string xml = mhl_generation_xml(gen);
    const std::string path = join_path(folder, gen.file_name);
    if (const int rc = write_new_file(path, xml); rc == -EEXIST) {
      continue;
    } else if (rc < 0) {
      return fail("ASC MHL dosyası yazılamadı (" + gen.file_name + "): " + error_text(rc));
    }

    std::vector<MhlChainLink> chain = history->chain;
    // Hashes the same string that was written, so a later check of the file's bytes gives the same
    // ID.
    chain.push_back({next, gen.file_name, c4_id(xml)});
    const std::string chain_path = join_path(folder, kMhlChainFile);
    // The temporary file sits in the same folder because rename cannot cross file systems. A
    // leftover with this name is unlinked first, as the exclusive create would otherwise refuse
    // it.
    const std::string temp = join_path(folder, "." + std::string(kMhlChainFile) + "." +
                                                   std::to_string(::getpid()) + ".tmp");
    ::unlink(temp.c_str());
    if (const int rc = write_new_file(temp, mhl_chain_xml(chain)); rc < 0)
      return fail("ASC MHL zinciri yazılamadı: " + error_text(rc));
    // Rename replaces the old chain in one step, so a reader finds either the old or the new one
    // complete.
    if (::rename(temp.c_str(), chain_path.c_str()) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return fail("ASC MHL zinciri yazılamadı: " + error_text(err));
    }
    // One flush of the folder covers both the new generation's entry and the renamed chain.
    if (auto ok = sync_folder(folder); !ok) return fail("ASC MHL zinciri yazılamadı: " + ok.error());
    return path;
  }
  return fail("ASC MHL nesil numarası alınamadı");
}

}  // namespace melvora::file_ops
