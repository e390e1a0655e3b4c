// The page side of the bridge, run in a JavaScript engine (WebKit's own, without a web view): what
// a call resolves or rejects with for the host's answer texts, and the compact forms expanded by
// the expanders their modules registered.
#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/ipc_protocol.h"
#include "core/json_text.h"
#include "file_ops/media_listing.h"
#include "support/temp_dir.h"

namespace melvora::ipc {
namespace {

// One page: the bridge script over a channel whose postMessage answers with `window.__answer`.
class Page {
 public:
  explicit Page(std::span<const CompactForm> forms = {}) : context_(jsc_context_new()) {
    run("globalThis.window = globalThis; window.__answer = null;"
        "window.webkit = { messageHandlers: { melvora: { postMessage: (m) => Promise.resolve(window.__answer) } } };");
    run(bridge_script("main", forms));
  }
  ~Page() { g_object_unref(context_); }

  // What invoking a command gives the page when the host answers `answer`, as JSON text:
  // {"ok":true,"value":..} or {"ok":false,"name","code","message","text","isError"}.
  Json invoke(const std::string& answer) {
    run("window.__answer = " + Json(answer).dump() + "; window.__out = null;"
        "window.__MELVORA_IPC__.invoke('x', {}).then("
        " (v) => { window.__out = JSON.stringify({ ok: true, value: v }); },"
        " (e) => { window.__out = JSON.stringify({ ok: false, name: e.name, code: e.code, message: e.message,"
        "                                          text: String(e), isError: e instanceof Error }); });");
    // The promise jobs have run once the evaluation returned.
    return Json::parse(run("window.__out"));
  }

 private:
  std::string run(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
    if (JSCException* e = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_report(e);
      jsc_context_clear_exception(context_);
    }
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string out = text ? text : "";
    g_free(text);
    g_object_unref(value);
    return out;
  }

  JSCContext* context_;
};

TEST(BridgeScript, RejectsWithAnErrorOfTheHostsCodeWhoseTextIsTheMessage) {
  Page page;
  EXPECT_EQ(page.invoke(answer_error(Failure("Başka bir aktarım zaten devam ediyor", ErrorCode::Busy))),
            (Json{{"ok", false}, {"name", "HostError"}, {"code", "busy"},
                  {"message", "Başka bir aktarım zaten devam ediyor"}, {"text", "Başka bir aktarım zaten devam ediyor"},
                  {"isError", true}}));
  EXPECT_EQ(page.invoke(answer_error(Failure("Command x not found", ErrorCode::UnknownCommand)))["code"],
            "unknown_command");
  EXPECT_EQ(page.invoke(answer_ok(Json{{"a", 1}})), (Json{{"ok", true}, {"value", {{"a", 1}}}}));
}

TEST(BridgeScript, ExpandsACompactAnswerByItsRegisteredExpanderAndRefusesAnUnknownForm) {
  const CompactForm forms[] = {{"twice", nullptr, "(c) => [c.n, c.n]"}};
  Page page(forms);
  EXPECT_EQ(page.invoke(answer_ok_text(JsonText{R"({"n":2})", "twice"})), (Json{{"ok", true}, {"value", {2, 2}}}));
  const Json unknown = page.invoke(answer_ok_text(JsonText{R"({"n":2})", "toString"}));
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["code"], "failed");
}

// The page's expander of a media listing gives exactly what the host's own expander gives.
TEST(BridgeScript, MediaListingExpandsOnThePageAsInTheHost) {
  testing::TempDir card("melvora-card");
  for (const char* rel : {"DCIM/100MSDCF/DSC00001.JPG", "DCIM/100MSDCF/DSC00002.ARW", "DCIM/101MSDCF/Çekim \"1\".JPG",
                          "PRIVATE/M4ROOT/CLIP/C0001.MP4"}) {
    std::filesystem::create_directories((card / rel).parent_path());
    std::ofstream(card / rel, std::ios::binary) << std::string(std::string(rel).size(), 'x');
  }
  const CompactForm forms[] = {file_ops::kMediaFilesCompactForm};
  Page page(forms);
  JsonText listing = file_ops::list_media_files_json(card.path().string());
  ASSERT_EQ(listing.form, file_ops::kMediaFilesForm);
  const Json in_host = json_value(listing);
  ASSERT_EQ(in_host.size(), 4u);
  EXPECT_EQ(page.invoke(answer_ok_text(std::move(listing))), (Json{{"ok", true}, {"value", in_host}}));
}

}  // namespace
}  // namespace melvora::ipc
