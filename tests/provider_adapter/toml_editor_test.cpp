/*
 * Tests TomlEditor, which edits TOML text in place: set_root_value, remove and replace_table
 * change only the statements they name and keep comments, neighbours and line breaks. apply_all
 * runs a batch of TomlEdit values and reports whether it managed them in a single pass. The tests
 * compare exact output text, check that every result still parses, and hold apply_all to the text
 * the same edits give one at a time, over hand-written inputs and over two thousand randomly
 * assembled ones. The closing TomlDocument tests cover parse error messages and the value-to-text
 * round trip.
 */
#include "provider_adapter/toml_editor.h"

#include <functional>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "provider_adapter/toml_document.h"
#include "provider_adapter/toml_text.h"

namespace orvane {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Entries pair a key with value text that is already TOML, so string values carry their own
// quotes.
const Entries kCustom = {{"name", "\"OpenAI\""}, {"wire_api", "\"responses\""}};

struct EditCase {
  const char* name;
  std::string input;
  // Applied to a fresh editor built from input; the result must equal expected byte for byte.
  std::function<void(TomlEditor&)> edit;
  std::string expected;
};

TEST(TomlEditorTest, EditsTouchOnlyTheNamedStatements) {
  const EditCase cases[] = {
      {"replace root value keeps comment and neighbours",
       "# top\nmodel = \"o3\"   # the model\n\n[tui]\nx = 1\n",
       [](TomlEditor& e) { e.set_root_value("model", "\"gpt-5\""); },
       "# top\nmodel = \"gpt-5\"   # the model\n\n[tui]\nx = 1\n"},
      {"new root key goes after the last root key",
       "a = 1\n# about b\n\n[t]\nb = 2\n",
       [](TomlEditor& e) { e.set_root_value("model_provider", "\"custom\""); },
       "a = 1\nmodel_provider = \"custom\"\n# about b\n\n[t]\nb = 2\n"},
      {"new root key in a file with only tables goes first",
       "[t]\nb = 2\n",
       [](TomlEditor& e) { e.set_root_value("k", "true"); },
       "k = true\n[t]\nb = 2\n"},
      {"root key in a file without final newline",
       "a = 1",
       [](TomlEditor& e) { e.set_root_value("k", "true"); },
       "a = 1\nk = true\n"},
      {"crlf is kept and used for new lines",
       "a = 1\r\n\r\n[t]\r\nb = 2\r\n",
       [](TomlEditor& e) {
         // Both edits run on one editor, so the table appended by the second must use the CRLF the
         // input already has.
         e.set_root_value("k", "true");
         // The new table arrives after a blank line, with CRLF breaks throughout.
         e.replace_table({"t", "c"}, {{"x", "1"}});
       },
       "a = 1\r\nk = true\r\n\r\n[t]\r\nb = 2\r\n\r\n[t.c]\r\nx = 1\r\n"},
      {"quoted key is found",
       "\"model\" = 'x'\n",
       [](TomlEditor& e) { e.set_root_value("model", "\"y\""); },
       "\"model\" = \"y\"\n"},
      {"removing a root key removes its whole multi-line value",
       "a = \"\"\"\nline\n[not.a.table]\n\"\"\"\nb = [\n  1, # one\n  2,\n]\nc = 3\n",
       [](TomlEditor& e) {
         // The "[not.a.table]" line sits inside a multi-line string, so it must not be read as a
         // header; removing "a" takes the whole string.
         e.remove({"a"});
         // The array spans lines and holds a comment, and all of it goes along with "b".
         e.remove({"b"});
       },
       "c = 3\n"},
      {"a table written with a header is replaced in place, sub-tables go",
       "[model_providers.custom]\nname = \"x\"\nextra = 1\n\n[model_providers.custom.http_headers]\nA = \"b\"\n\n# mcp\n[mcp_servers.x]\ncommand = \"y\"\n",
       [](TomlEditor& e) { e.replace_table({"model_providers", "custom"}, kCustom); },
       "[model_providers.custom]\nname = \"OpenAI\"\nwire_api = \"responses\"\n\n# mcp\n[mcp_servers.x]\ncommand = \"y\"\n"},
      {"a table given as dotted keys is removed and appended as a section",
       "[model_providers]\ncustom.name = \"x\"\ncustom.base_url = \"u\"\nother.name = \"o\"\n",
       [](TomlEditor& e) { e.replace_table({"model_providers", "custom"}, kCustom); },
       "[model_providers]\nother.name = \"o\"\n\n[model_providers.custom]\nname = \"OpenAI\"\nwire_api = \"responses\"\n"},
      {"a table given inline is replaced by an inline table",
       "[model_providers]\ncustom = { name = \"x\", base_url = \"u\" } # c\n",
       [](TomlEditor& e) { e.replace_table({"model_providers", "custom"}, kCustom); },
       "[model_providers]\ncustom = { name = \"OpenAI\", wire_api = \"responses\" } # c\n"},
      {"a table inside an inline parent is replaced there",
       "model_providers = { a = { name = \"a\" }, custom = { name = \"x\" } }\n",
       [](TomlEditor& e) { e.replace_table({"model_providers", "custom"}, kCustom); },
       "model_providers = { a = { name = \"a\" }, custom = { name = \"OpenAI\", wire_api = \"responses\" } }\n"},
      {"a missing table in an inline parent is added to it",
       "model_providers = { a = { name = \"a\" } }\n",
       [](TomlEditor& e) { e.replace_table({"model_providers", "custom"}, kCustom); },
       "model_providers = { a = { name = \"a\" }, custom = { name = \"OpenAI\", wire_api = \"responses\" } }\n"},
      {"inline entries are removed with their commas",
       "p = { a = 1, zelk_desktop = { x = 1 }, b = 2 }\nq = { a = 1, zelk_desktop = 2 }\nr = { zelk_desktop = 2 }\n",
       [](TomlEditor& e) {
         // Removing an entry takes one neighbouring comma with it, whether the entry sits in the
         // middle, at the end or alone.
         e.remove({"p", "zelk_desktop"});
         e.remove({"q", "zelk_desktop"});
         // The last entry gone, the braces stay with the two spaces that surrounded it.
         e.remove({"r", "zelk_desktop"});
       },
       "p = { a = 1, b = 2 }\nq = { a = 1 }\nr = {  }\n"},
      {"dotted root keys under a table are removed",
       "model_providers.zelk_desktop.name = \"z\"\nmodel_providers.zelk_desktop.base_url = \"u\"\nkeep = 1\n",
       [](TomlEditor& e) { e.remove({"model_providers", "zelk_desktop"}); },
       "keep = 1\n"},
      {"array of tables under the path is removed",
       "[[model_providers.custom.list]]\nx = 1\n[[model_providers.custom.list]]\nx = 2\n[other]\ny = 1\n",
       [](TomlEditor& e) { e.remove({"model_providers", "custom"}); },
       "[other]\ny = 1\n"},
      {"empty text gets the key and the table",
       "",
       [](TomlEditor& e) {
         // On empty text the root key comes first and the table follows after a blank line.
         e.set_root_value("model_provider", "\"custom\"");
         e.replace_table({"model_providers", "custom"}, kCustom);
       },
       "model_provider = \"custom\"\n\n[model_providers.custom]\nname = \"OpenAI\"\nwire_api = \"responses\"\n"},
      {"header at the end without newline gets a body without final newline",
       "a = 1\n[model_providers.custom]",
       [](TomlEditor& e) { e.replace_table({"model_providers", "custom"}, {{"name", "\"OpenAI\""}}); },
       "a = 1\n[model_providers.custom]\nname = \"OpenAI\""},
      {"a table emptied at the end of a text without final newline keeps its header line",
       "a = 1\n[t]\nx = 1\ny = 2",
       [](TomlEditor& e) { e.replace_table({"t"}, {}); },
       "a = 1\n[t]"},
      {"an emptied table keeps a header without final newline as it is",
       "[t]",
       [](TomlEditor& e) { e.replace_table({"t"}, {}); },
       "[t]"},
      {"an emptied table at the end of a crlf text without final newline",
       "[t]\r\nx = 1",
       [](TomlEditor& e) { e.replace_table({"t"}, {}); },
       "[t]"},
      {"date-time with a space and literal strings are skipped whole",
       "when = 1979-05-27 07:32:00Z\npath = 'C:\\x#y'\nmodel = \"m\"\n",
       [](TomlEditor& e) { e.remove({"model"}); },
       "when = 1979-05-27 07:32:00Z\npath = 'C:\\x#y'\n"},
      {"a root key that was a table becomes a plain key",
       "a = 1\n[model]\nx = 1\n",
       [](TomlEditor& e) { e.set_root_value("model", "\"m\""); },
       "a = 1\nmodel = \"m\"\n"},
  };
  // Each case starts from its own editor. Parsing the output afterwards shows the edit left valid
  // TOML, not just the expected characters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TomlEditor editor(c.input);
    c.edit(editor);
    EXPECT_EQ(editor.text(), c.expected);
    EXPECT_NO_THROW(parse_toml_document(editor.text()));
  }
}

TEST(TomlEditorTest, HostileValuesStayInsideTheirString) {
  // The value holds a quote, a newline, a header-like line, a closing bracket, a backslash and the
  // control bytes 0x01 and 0x7f, any of which would end or break the string if written unescaped.
  const std::string hostile = "x\"\nevil = true\n]\n[table]\n\\\x01\x7f";
  TomlEditor editor("a = 1\n");
  // toml_string_literal escapes the value before the editor places it.
  editor.set_root_value("model", toml_string_literal(hostile));
  editor.replace_table({"model_providers", "custom"}, {{"experimental_bearer_token", toml_string_literal(hostile)}});
  const auto document = parse_toml_document(editor.text());
  // Three top-level keys (a, model, model_providers) show that no statement leaked out of either
  // string.
  EXPECT_EQ(document.size(), 3u);
  EXPECT_EQ(document["model"].value<std::string>(), hostile);
  EXPECT_EQ(document["model_providers"]["custom"]["experimental_bearer_token"].value<std::string>(), hostile);
  // The table still has one entry, so nothing from the value became a key beside it.
  EXPECT_EQ(document["model_providers"]["custom"].as_table()->size(), 1u);
}

// The Codex renders' edit batches, and a few that reach into each other.
struct Batch {
  const char* name;
  std::vector<TomlEdit> edits;
};

// The batches use only the three edit kinds. In "nested paths" the second edit targets a table
// under a path the first edit removed, so the batch must follow edit order.
std::vector<Batch> codex_batches() {
  const Entries managed_custom = {{"name", "\"OpenAI\""},
                                  {"base_url", "\"https://relay.example\""},
                                  {"wire_api", "\"responses\""},
                                  {"requires_openai_auth", "true"},
                                  {"supports_websockets", "true"},
                                  {"experimental_bearer_token", "\"sk-1\""}};
  const Entries official_custom = {{"name", "\"OpenAI\""},
                                   {"requires_openai_auth", "true"},
                                   {"supports_websockets", "true"},
                                   {"wire_api", "\"responses\""}};
  // The table every batch replaces.
  const TomlKeyPath custom{"model_providers", "custom"};
  // Removed in every batch except "nested paths".
  const TomlKeyPath legacy{"model_providers", "zelk_desktop"};
  return {
      {"managed switch",
       {TomlEdit::set_root_value("model_provider", "\"custom\""), TomlEdit::set_root_value("model", "\"gpt-5\""),
        TomlEdit::set_root_value("model_reasoning_effort", "\"high\""),
        TomlEdit::set_root_value("disable_response_storage", "true"), TomlEdit::replace_table(custom, managed_custom),
        TomlEdit::remove(legacy)}},
      {"managed switch without model",
       {TomlEdit::set_root_value("model_provider", "\"custom\""), TomlEdit::remove({"model"}),
        TomlEdit::remove({"model_reasoning_effort"}), TomlEdit::set_root_value("disable_response_storage", "true"),
        TomlEdit::replace_table(custom, managed_custom), TomlEdit::remove(legacy)}},
      {"official switch",
       {TomlEdit::set_root_value("model", "\"o3\""), TomlEdit::remove({"model_reasoning_effort"}),
        TomlEdit::set_root_value("model_provider", "\"custom\""), TomlEdit::remove({"disable_response_storage"}),
        TomlEdit::replace_table(custom, official_custom), TomlEdit::remove(legacy)}},
      {"removals only", {TomlEdit::remove({"model"}), TomlEdit::remove(legacy), TomlEdit::remove({"tui"})}},
      {"nested paths", {TomlEdit::remove({"model_providers"}), TomlEdit::replace_table(custom, official_custom)}},
  };
}

// The edits one by one; none when one of them throws.
std::optional<std::string> edited_one_by_one(const std::string& text, const std::vector<TomlEdit>& edits) {
  // Replays a batch through the single-edit calls. SetRootValue uses only the path's first key. An
  // AppError yields nullopt, and the callers then expect apply_all to throw as well. Other
  // exception types are not caught.
  TomlEditor editor(text);
  try {
    for (const TomlEdit& edit : edits) {
      switch (edit.kind) {
        case TomlEdit::Kind::SetRootValue: editor.set_root_value(edit.path.front(), edit.value_text); break;
        case TomlEdit::Kind::Remove: editor.remove(edit.path); break;
        case TomlEdit::Kind::ReplaceTable: editor.replace_table(edit.path, edit.entries); break;
      }
    }
  } catch (const AppError&) {
    return std::nullopt;
  }
  return editor.text();
}

// A batch must give byte for byte what the same edits give one by one, whichever way it takes.
TEST(TomlEditorTest, BatchEqualsEditByEdit) {
  // Each input below is run against every batch.
  const std::vector<Batch> batches = codex_batches();
  struct Input {
    const char* name;
    std::string text;
    // Only meaningful for batches whose names contain "switch"; inputs marked false are not
    // checked either way.
    bool single_pass;  // the switches above take the one pass
  };
  const std::string realistic =
      "# Codex\nmodel_provider = \"custom\" # ours\nmodel = \"gpt-4\"\n\n# effort\nmodel_reasoning_effort = 'low'\n"
      "disable_response_storage = true\napproval_policy = \"never\"\n\n[tui]\nnotifications = true\n\n"
      "[model_providers.custom]\nname = \"OpenAI\"\nbase_url = \"https://old\"\nextra = 1\n\n"
      "[model_providers.custom.http_headers]\nA = \"b\"\n\n[projects.\"/home/me/x\"]\ntrust_level = \"trusted\"\n";
  const Input inputs[] = {
      {"realistic", realistic, true},
      {"realistic with crlf", [&] {
         std::string crlf;
         for (char c : realistic) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(), true},
      {"official projection, keys to add", "approval_policy = \"never\"\n\n[model_providers.custom]\nname = \"OpenAI\"\n"
       "requires_openai_auth = true\nsupports_websockets = true\nwire_api = \"responses\"\n", true},
      {"managed section last without final newline", "model = \"x\"\n[model_providers.custom]\nname = \"x\"", true},
      {"legacy section before custom", "[model_providers.zelk_desktop]\nname = \"z\"\nbase_url = \"u\"\n\n"
       "[model_providers.custom]\nname = \"x\"\n\n[tui]\nx = 1\n", true},
      {"empty", "", false},
      {"blank lines", "\n\n", false},
      {"no final newline", "a = 1", false},
      {"root key last without final newline", "a = 1\nmodel = 'x'", false},
      {"byte order mark", "\xEF\xBB\xBFmodel = 'x'\n[t]\ny = 1\n", false},
      {"mixed line endings", "a = 1\r\nmodel = 'x'\n[t]\r\nb = 2\n", false},
      {"mixed line endings, the first line removed", "model = 'x'\r\na = 1\n[t]\nb = 2\n", false},
      {"multi-line first value", "model = \"\"\"\nx\"\"\"\r\nb = 1\r\n", false},
      {"comments between root keys", "# c\nmodel_provider = 'openai' # who\n\n# about model\nmodel = 'o3'\n\n"
       "[tui]\nx = 1\n", false},
      {"inline providers", "model_providers = { other = { name = \"o\" }, custom = { name = \"x\" }, "
       "zelk_desktop = { base_url = \"u\" } }\n", false},
      {"inline providers with only the legacy entry", "model_providers = { zelk_desktop = { base_url = \"u\" } }\n",
       false},
      {"dotted keys under a header", "[model_providers]\ncustom.name = \"x\"\nzelk_desktop.base_url = \"u\"\n"
       "other.name = \"o\"\n", false},
      {"dotted root keys", "model.x = 1\nmodel.y = 2\nmodel_providers.zelk_desktop.base_url = \"u\"\n", false},
      {"a root key written as a table", "a = 1\n[model]\nx = 1\n\n[model.sub]\ny = 2\n", false},
      {"tables of one path in two places", "[model_providers]\nx = { name = \"x\" }\n[tui]\nt = 1\n"
       "[model_providers.custom]\nname = \"x\"\n[other]\no = 1\n[model_providers.custom.env]\nK = \"v\"\n", false},
      {"array of tables below the path", "[[model_providers.custom.list]]\nx = 1\n[[model_providers.custom.list]]\n"
       "x = 2\n[other]\ny = 1\n", false},
      {"header alone at the end", "a = 1\n[model_providers.custom]", false},
      {"legacy section last", "model = 'x'\n[model_providers.zelk_desktop]\nbase_url = 'u'\nname = 'z'\n", false},
  };
  // The one-by-one result is the reference. A batch that throws where it did not, or the reverse,
  // fails the test.
  for (const auto& input : inputs) {
    for (const auto& batch : batches) {
      SCOPED_TRACE(std::string(input.name) + " / " + batch.name);
      const std::optional<std::string> expected = edited_one_by_one(input.text, batch.edits);
      TomlEditor batched(input.text);
      if (!expected) {
        EXPECT_THROW(batched.apply_all(batch.edits), AppError);
        continue;
      }
      // apply_all's return value says whether the batch went through in one pass.
      const bool single_pass = batched.apply_all(batch.edits);
      EXPECT_EQ(batched.text(), *expected);
      // Matches "managed switch", "managed switch without model" and "official switch"; for inputs
      // marked single_pass each of these must take the one pass.
      if (input.single_pass && std::string_view(batch.name).find("switch") != std::string_view::npos) {
        EXPECT_TRUE(single_pass);
      }
    }
  }
}

// The same comparison over many texts put together from the statements the renders care about, in
// random order, line-break kind and final line break (a fixed seed: the same texts every run).
TEST(TomlEditorTest, BatchEqualsEditByEditOnAssembledTexts) {
  const std::vector<std::string> root_lines = {
      "model = \"x\"", "model_provider = 'openai' # who", "model_reasoning_effort = \"high\"",
      "disable_response_storage = false", "approval_policy = 1", "model.sub = 1",
      "model_providers.zelk_desktop.base_url = \"u\"", "model_providers = { custom = { name = \"x\" } }",
      "# a comment", "", "notes = \"\"\"\n[model]\nx = 1\n\"\"\"", "tui = { a = 1, model = 2 }", "\"model\" = 'q'",
      "model_providers = { zelk_desktop = { base_url = \"u\" } }"};
  const std::vector<std::string> sections = {
      "[model_providers.custom]\nname = \"x\"\nbase_url = \"u\"",
      "[model_providers.custom]",
      "[model_providers.zelk_desktop]\nbase_url = \"u\"\nname = \"z\"",
      "[model_providers]\ncustom.name = \"x\"\nother.name = \"o\"",
      "[tui]\nx = 1",
      "[model]\nx = 1",
      "[[model_providers.custom.list]]\nx = 1",
      "[model_providers.custom.env]\nK = \"v\"",
      "[model_provider]\nx = 1",
      "[model_providers.zelk_desktop]\nbase_url = \"u\"\nextra = 1",
      "# between sections",
      "",
  };
  const std::vector<Batch> batches = codex_batches();
  // A fixed seed makes every run build the same texts, so a failure can be reproduced.
  std::mt19937 random(20261214);
  // Uniform enough for choosing among a few items; n must be nonzero.
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  size_t single_passes = 0;
  size_t compared = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> lines;
    // Zero to four root lines, then zero to four sections, so root statements always come before
    // any header.
    for (size_t n = pick(5); n > 0; --n) lines.push_back(root_lines[pick(root_lines.size())]);
    for (size_t n = pick(5); n > 0; --n) lines.push_back(sections[pick(sections.size())]);
    // 0 gives LF throughout, 1 CRLF throughout, and 2 decides each break by coin toss.
    const int breaks = static_cast<int>(pick(3));  // LF, CRLF, or mixed
    // One text in ten starts with a UTF-8 byte order mark.
    std::string text = pick(10) == 0 ? "\xEF\xBB\xBF" : "";
    for (const std::string& line : lines) {
      // Every "\n" gets this treatment, including those inside multi-line entries such as the
      // notes string, and the one added after each entry.
      for (const char c : line + "\n") {
        if (c == '\n' && (breaks == 1 || (breaks == 2 && pick(2) == 0))) text += '\r';
        text += c;
      }
    }
    // One text in four loses all its trailing CR and LF characters.
    if (pick(4) == 0) {
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    }
    const Batch& batch = batches[pick(batches.size())];
    SCOPED_TRACE(batch.name + std::string(": ") + text);
    const std::optional<std::string> expected = edited_one_by_one(text, batch.edits);
    TomlEditor batched(text);
    if (!expected) {
      EXPECT_THROW(batched.apply_all(batch.edits), AppError);
      continue;
    }
    // Counted only for texts where the one-by-one edits succeeded.
    single_passes += batched.apply_all(batch.edits) ? 1 : 0;
    ++compared;
    // ASSERT stops the loop at the first mismatch, so one bug is not reported thousands of times.
    ASSERT_EQ(batched.text(), *expected);
  }
  // The texts are meant to reach both ways.
  EXPECT_GT(single_passes, compared / 5);
  // More than a fifth single-pass but not all, so both ways apply_all can take are exercised.
  EXPECT_LT(single_passes, compared);
}

TEST(TomlDocumentTest, ParseErrorsNameThePlaceButNotTheText) {
  try {
    parse_toml_document("ok = 1\nkey = \"sk-secret-token\" junk\n");
    FAIL() << "expected a parse error";
  } catch (const AppError& error) {
    EXPECT_EQ(error.kind(), AppError::Kind::Toml);
    // The detail names the line, so the place of the error can still be found.
    EXPECT_NE(error.detail().find("line 2"), std::string::npos) << error.detail();
    EXPECT_NE(error.display().find("此处应换行"), std::string::npos) << error.display();  // the check's reason
    // Neither the value nor the stray text on the failing line may appear in the message.
    EXPECT_EQ(error.display().find("sk-secret"), std::string::npos) << error.display();
    EXPECT_EQ(error.display().find("junk"), std::string::npos) << error.display();
  }
}

TEST(TomlDocumentTest, ValueTextRoundTrips) {
  // One inline table holding one value of each kind: escaped string, negative integer, floats,
  // nan, boolean, the four date and time forms, nested arrays and a quoted key with an empty
  // table.
  const auto source = parse_toml_document(
      "v = { s = \"a\\\"b\", i = -3, f = 1.5, g = 2.0, n = nan, b = true, d = 1979-05-27, "
      "t = 07:32:00, dt = 1979-05-27T07:32:00Z, l = 1979-05-27T07:32:00, a = [1, [\"x\"]], "
      "\"odd key\" = {} }\n");
  // Writing v back as text and parsing it again must give an equal document, which holds here even
  // with the nan value present.
  const auto copy = parse_toml_document("v = " + toml_value_text(*source.get("v")) + "\n");
  EXPECT_TRUE(toml_documents_equal(source, copy)) << toml_value_text(*source.get("v"));
  // A document with a different value for v is not equal, so the comparison does not accept
  // everything.
  EXPECT_FALSE(toml_documents_equal(source, parse_toml_document("v = 1\n")));
}

}  // namespace
}  // namespace orvane
