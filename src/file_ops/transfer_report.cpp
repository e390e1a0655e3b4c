/*
 * A finished transfer is rendered as one self-contained HTML page and written to a new file that
 * replaces no existing one. write_report calls report_html, derives the name from the finish time
 * in UTC and tries numbered variants until one is free; times inside the page are local.
 * check_report_path accepts a path by the same naming pattern, so a change to the names in
 * write_report has to be made there too. Text from outside passes through esc before it enters the
 * page.
 */
#include "file_ops/transfer_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <glib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/utf8.h"
#include "file_ops/content_digest.h"
#include "file_ops/file_io.h"
#include "file_ops/path_parts.h"

namespace melvora::file_ops {

namespace {

// Invalid UTF-8 is replaced first, so the page keeps to its declared charset. Each input byte is
// visited once, so the ampersand of an inserted entity is not escaped again. Bytes of multi-byte
// characters are above 127 and match none of the cases.
std::string esc(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Local wall time as the user reads it.
std::string local_time(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  std::array<char, 64> buf{};
  const size_t n = std::strftime(buf.data(), buf.size(), "%d.%m.%Y %H:%M:%S", &tm);
  return std::string(buf.data(), n);
}

std::string duration_text(std::chrono::system_clock::duration d) {
  // A clock set back during the transfer would give a negative duration, which is shown as zero.
  // For 3725 seconds: 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5, giving 01:02:05. Hours do
  // not wrap at 24.
  const auto secs = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
  std::array<char, 32> buf{};
  std::snprintf(buf.data(), buf.size(), "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  return buf.data();
}

// These names are the row classes in the stylesheet of report_html and have to match it; "ok" has
// no rule there and keeps the plain look.
const char* row_class(ReportRowKind k) {
  switch (k) {
    case ReportRowKind::Ok: return "ok";
    case ReportRowKind::Skipped: return "skip";
    case ReportRowKind::Failed: return "fail";
    case ReportRowKind::Warning: return "warn";
  }
  return "ok";
}

// Used in file names: no colons, sorts by time, and UTC does not repeat an hour when daylight
// saving ends.
std::string utc_stamp(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  std::array<char, 32> buf{};
  const size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%d_%H%M%SZ", &tm);
  return std::string(buf.data(), n);
}

}  // namespace

// Units step by 1000, not 1024: 999 gives "999 B", 1500 gives "1,5 KB" and 2500000000 gives "2,5
// GB".
std::string human_size(uint64_t bytes) {
  static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes);
  size_t u = 0;
  // The second condition stops at the last unit, so 5000 TB stays "5000,0 TB" instead of reading
  // past the table.
  while (v >= 1000.0 && u + 1 < kUnits.size()) {
    v /= 1000.0;
    ++u;
  }
  std::array<char, 32> buf{};
  if (u == 0) std::snprintf(buf.data(), buf.size(), "%llu B", static_cast<unsigned long long>(bytes));
  else std::snprintf(buf.data(), buf.size(), "%.1f %s", v, kUnits[u]);
  std::string s = buf.data();
  for (char& c : s)
    if (c == '.') c = ',';  // Turkish decimal comma
  return s;
}

std::string report_html(const TransferReport& r) {
  uint64_t ok = 0, skipped = 0, failed = 0, warned = 0, media = 0, sidecars = 0, bytes_ok = 0;
  for (const ReportRow& row : r.rows) {
    (row.sidecar ? sidecars : media) += 1;
    switch (row.kind) {
      case ReportRowKind::Ok: ++ok; bytes_ok += row.size; break;
      case ReportRowKind::Skipped: ++skipped; break;
      case ReportRowKind::Failed: ++failed; break;
      case ReportRowKind::Warning: ++warned; break;
    }
  }
  const auto elapsed = r.finished - r.started;
  // Fractional seconds let a transfer shorter than one second still have a rate. 500000000 bytes
  // in 4 seconds gives "125,0 MB/sn"; a zero or negative time gives a dash, which also avoids the
  // division.
  const double secs = std::chrono::duration<double>(elapsed).count();
  const std::string throughput =
      secs > 0 ? human_size(static_cast<uint64_t>(static_cast<double>(r.bytes_moved) / secs)) + "/sn"
               : "—";

  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"tr\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>" + esc(r.title) + " — " + esc(r.card_name) + "</title>\n";
  h += "<style>\n"
       "body{font-family:sans-serif;margin:24px;color:#1a1a1a;font-size:13px}\n"
       "h1{font-size:20px;margin:0 0 12px}\n"
       "table{border-collapse:collapse;width:100%;margin:12px 0}\n"
       "th,td{border:1px solid #ccc;padding:4px 6px;text-align:left;vertical-align:top}\n"
       "th{background:#f0f0f0}\n"
       "td.num{text-align:right;white-space:nowrap}\n"
       "code{font-family:monospace}\n"
       "tr.fail td{background:#fde8e8}\n"
       "tr.warn td{background:#fff6dd}\n"
       "tr.skip td{color:#555}\n"
       ".summary td:first-child{width:180px;font-weight:bold}\n"
       ".notes li{color:#9b1c1c}\n"
       "@media print{body{margin:0}tr{page-break-inside:avoid}}\n"
       "</style>\n</head>\n<body>\n";
  h += "<h1>" + esc(r.title) + "</h1>\n<table class=\"summary\">\n";
  // Only the label is escaped here. The value goes in as it is, because the destination list
  // contains line-break markup, so callers escape their own text.
  auto row = [&h](const std::string& k, const std::string& v) {
    h += "<tr><td>" + esc(k) + "</td><td>" + v + "</td></tr>\n";
  };
  row("Kart", esc(r.card_name));
  row("Kaynak", esc(r.source));
  std::string dests;
  for (const std::string& d : r.destinations) dests += (dests.empty() ? "" : "<br>") + esc(d);
  row(r.destinations.size() > 1 ? "Hedefler" : "Hedef", dests);
  row("Başlangıç", esc(local_time(r.started)));
  row("Bitiş", esc(local_time(r.finished)));
  row("Süre", esc(duration_text(elapsed)));
  row("Hız", esc(throughput));
  // Both counts cover all rows whatever their outcome; the next row splits the same files by
  // result.
  row("Dosyalar", std::to_string(media) + " medya, " + std::to_string(sidecars) + " yan dosya");
  row("Sonuç", std::to_string(ok) + " başarılı, " + std::to_string(skipped) + " atlandı, " +
                   std::to_string(failed) + " başarısız" +
                   (warned ? ", " + std::to_string(warned) + " uyarı" : std::string()));
  row("Toplam boyut", esc(human_size(bytes_ok)));
  if (!r.tool.empty()) row("Program", esc(r.tool));
  h += "</table>\n";
  if (!r.notes.empty()) {
    h += "<h2>Notlar</h2>\n<ul class=\"notes\">\n";
    for (const std::string& n : r.notes) h += "<li>" + esc(n) + "</li>\n";
    h += "</ul>\n";
  }
  h += "<table>\n<thead><tr><th>#</th><th>Dosya</th><th>Tür</th><th>Boyut</th>"
       "<th>XXH3-64</th><th>Sonuç</th></tr></thead>\n<tbody>\n";
  size_t n = 0;
  for (const ReportRow& x : r.rows) {
    // The class comes from a fixed set and the digest is formatted from a number, so neither needs
    // escaping; name and outcome are free text and do.
    h += std::string("<tr class=\"") + row_class(x.kind) + "\"><td class=\"num\">" +
         std::to_string(++n) + "</td><td>" + esc(x.name) + "</td><td>" +
         (x.sidecar ? "Yan dosya" : "Medya") + "</td><td class=\"num\">" + esc(human_size(x.size)) +
         "</td><td><code>" + (x.digest ? hex16(*x.digest) : std::string("—")) + "</code></td><td>" +
         esc(x.outcome) + "</td></tr>\n";
  }
  h += "</tbody>\n</table>\n</body>\n</html>\n";
  return h;
}

Status check_report_path(const std::string& path) {
  const std::string name = file_name_of(path);
  // The name is tested before the file system is touched. An embedded zero byte is refused because
  // c_str() would end the path there, and the file opened would not be the one whose name was
  // checked.
  const bool ours = (name.starts_with(std::string(kTransferReportPrefix) + "_") ||
                     name.starts_with(std::string(kVerifyReportPrefix) + "_")) &&
                    name.ends_with(".html") && path.find('\0') == std::string::npos &&
                    !path.empty() && path.front() == '/';
  if (!ours) return fail("Rapor açılamadı: " + path + " bir aktarım raporu değil");
  struct stat st {};
  // lstat does not follow links, so a symbolic link with a report's name fails the regular-file
  // test below.
  if (::lstat(path.c_str(), &st) != 0) return fail("Rapor açılamadı: " + error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("Rapor açılamadı: " + path + " bir aktarım raporu değil");
  return {};
}

Result<std::string> write_report(const std::string& folder, const std::string& prefix,
                                 const TransferReport& report) {
  // Rendered once before the loop, so each attempt at a name writes the same bytes.
  const std::string html = report_html(report);
  const std::string stamp = utc_stamp(report.finished);
  for (int k = 1; k < 100; ++k) {
    // The first try has no number, then _2 up to _99 follow: two reports finished in the same
    // second end in the stamp alone and in the stamp with _2.
    const std::string name =
        prefix + "_" + stamp + (k == 1 ? std::string() : "_" + std::to_string(k)) + ".html";
    const std::string path = join_path(folder, name);
    // O_EXCL makes the existence check and the creation one step, so an earlier report cannot be
    // overwritten even if another process takes the name at the same moment. Only a taken name
    // moves on to the next number; other errors end the attempt.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail("Rapor yazılamadı (" + name + "): " + error_text(errno));
    size_t done = 0;
    int err = 0;
    while (done < html.size()) {
      // A write may take only part of the data. Of 10000 bytes with 4096 accepted, the next call
      // starts at offset 4096; an interrupted call is repeated from the same place.
      const ssize_t w = ::write(fd, html.data() + done, html.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = errno;
        break;
      }
      done += static_cast<size_t>(w);
    }
    // Some write errors appear only when the data reaches the device, so success is reported after
    // the flush. An earlier write error is kept and the flush skipped.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    // No partial report is left under a valid name. The error was saved in `err` because close and
    // unlink may change errno.
    if (err != 0) {
      ::unlink(path.c_str());
      return fail("Rapor yazılamadı (" + name + "): " + error_text(err));
    }
    return path;
  }
  // Reached only when all 99 names for this second are taken.
  return fail("Rapor yazılamadı: uygun dosya adı bulunamadı");
}

}  // namespace melvora::file_ops
