/*
 * Decides from the arguments whether the program should print an answer and exit or carry on
 * starting. decide() only builds the text and exit code, without printing; answer() writes that
 * text to the fitting stream and returns the code for the process.
 */
#include "host_rules/command_line.h"

#include <cstdio>

#include "build_config.h"

namespace melvora::command_line {
namespace {

constexpr std::string_view kUsage = "Kullanım: melvora [SEÇENEK]... [korvanex://BAĞLANTI]\n";

std::string help_text() {
  std::string text(kUsage);
  text +=
      "Melvora ajans platformunun masaüstü istemcisi: çalışma alanı, kamera kartlarından\n"
      "doğrulanmış kopyalama, bildirimler ve sistem tepsisi.\n"
      "\n"
      "Seçenekler:\n"
      "  -h, --help     bu yardımı gösterir ve çıkar\n"
      "      --version  sürüm bilgisini gösterir ve çıkar\n"
      "\n"
      "Bir korvanex:// bağlantısıyla başlatılan uygulama bağlantıyı açar. Uygulama zaten\n"
      "çalışıyorsa ikinci bir pencere açılmaz: bağlantı çalışan uygulamaya iletilir ve ana\n"
      "pencere öne getirilir.\n"
      "\n"
      "Ayrıntılar için: man melvora\n";
  return text;
}

}  // namespace

Decision decide(std::span<const std::string_view> args) {
  // The first argument that settles the matter wins: "--version --bad" prints the version, while
  // "--bad --help" is a usage error with code 2.
  for (const std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return {Action::help, help_text(), 0};
    if (arg == "--version")
      return {Action::version, std::string(build::kProductName) + " " + build::kVersion + "\n", 0};
    // The end-to-end tests' switch: accepted, not advertised.
    if (arg == "--automation") continue;
    // A lone "-" and links don't count as options and pass through without an answer.
    if (arg.size() > 1 && arg.front() == '-') {
      std::string text = "melvora: bilinmeyen seçenek: " + std::string(arg) + "\n";
      text += kUsage;
      text += "Daha fazla bilgi için: melvora --help\n";
      return {Action::usage_error, std::move(text), 2};
    }
  }
  return {};
}

int answer(const Decision& decision) {
  std::FILE* out = decision.action == Action::usage_error ? stderr : stdout;
  // Output is buffered, so a write error may show only at the flush. A failed help text then turns
  // code 0 into 1, while a usage error keeps its 2.
  std::fwrite(decision.text.data(), 1, decision.text.size(), out);
  // A closed or full standard output must not pass for a successful answer.
  if (std::fflush(out) != 0 || std::ferror(out)) return decision.exit_code != 0 ? decision.exit_code : 1;
  return decision.exit_code;
}

}  // namespace melvora::command_line
