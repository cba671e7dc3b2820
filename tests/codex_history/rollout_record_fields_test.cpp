/*
 * Checks the fast scanner scan_rollout_record against a full JSON parse of the same line. For each
 * line, the scanner either returns fields equal to what the full parser sees, or returns nothing
 * to leave the line to the full parser. Both results are reduced to the common Seen shape and
 * compared whole: parsed builds it from try_parse_sorted_json, and scanned builds it from
 * RolloutRecordFields. A table of hand-written lines covers escapes, duplicates, malformed JSON,
 * invalid UTF-8 and NUL bytes. Two sweeps move special bytes and faults through long strings at
 * every offset, so that skipping a string in blocks misses nothing at a block edge.
 */
#include "codex_history/rollout_record_fields.h"

#include <gtest/gtest.h>

#include "base/json_parse.h"

namespace orvane {
namespace {

using namespace std::string_literals;

// The members as the full parser sees them, in the scanner's shape.
struct Seen {
  // False when the line is not a JSON object at all, including every malformed line; the scanner
  // must then report false too.
  bool object = false;
  std::optional<std::string> type;
  bool payload_object = false;
  // Each member is set only when present and a string in the payload object; otherwise it stays
  // nullopt.
  std::optional<std::string> payload_type, id, cwd, model_provider;
  // Defaulted equality compares every member, so one differing field fails the case.
  bool operator==(const Seen&) const = default;
};

// A missing member and a non-string member both give nullopt; e.g. "id":12 or "cwd":null compare
// equal to an absent id or cwd.
std::optional<std::string> text_of(const SortedJson& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A parse failure or a non-object top level leaves everything false or nullopt. A missing or
// non-object payload stops after the top-level type, leaving the payload fields empty.
Seen parsed(std::string_view body) {
  Seen seen;
  const auto value = try_parse_sorted_json(body);
  if (!value || !value->is_object()) return seen;
  seen.object = true;
  seen.type = text_of(*value, "type");
  const auto payload = value->find("payload");
  if (payload == value->end() || !payload->is_object()) return seen;
  seen.payload_object = true;
  seen.payload_type = text_of(*payload, "type");
  seen.id = text_of(*payload, "id");
  seen.cwd = text_of(*payload, "cwd");
  seen.model_provider = text_of(*payload, "model_provider");
  return seen;
}

// Copies the scanner's string_views into owned strings so the result can be compared with the
// parser's Seen.
Seen scanned(const RolloutRecordFields& f) {
  const auto text = [](const std::optional<std::string_view>& v) {
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
  };
  // Member order must follow Seen's declaration, because aggregate initialisation is positional.
  return Seen{f.object, text(f.type), f.payload_object, text(f.payload_type), text(f.id), text(f.cwd),
              text(f.model_provider)};
}

// Fast: the scanner must answer and agree with the parser. Unsure: the scanner must return nullopt
// so the caller falls back to the full parse.
enum class Expect { Fast, Unsure };

struct RolloutLineCase {
  const char* name;
  std::string body;
  Expect expect;
};

// Builds depth opening brackets followed by as many closing ones; e.g. nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Lines become Unsure when an escape sits in a wanted value or key, or the line has an exponent, a
// byte-order mark, or deep nesting. Escapes, surrogates and invalid UTF-8 in strings that are
// merely passed over stay Fast. Malformed lines are Fast too: the scanner must answer with object
// false, just as the parser fails. With duplicate keys, the last occurrence must win, as in the
// parser.
TEST(RolloutRecordFieldsTest, AgreesWithTheFullParseOrLeavesTheLineToIt) {
  const std::vector<RolloutLineCase> cases = {
      {"plain session_meta",
       R"({"timestamp":"t","type":"session_meta","payload":{"id":"019b","cwd":"/home/me/p","model_provider":"openai","base_instructions":{"text":"long"}}})",
       Expect::Fast},
      {"white space everywhere", " {\t\"type\" :\r\n \"session_meta\" , \"payload\" : { \"id\" : \"a\" , \"cwd\":\"/x\" } } \n",
       Expect::Fast},
      {"escaped quotes and backslashes elsewhere",
       R"({"type":"session_meta","payload":{"base_instructions":{"text":"say \"id\": \"x\" \\ \/ \b\f\n\r\t"},"id":"real"}})",
       Expect::Fast},
      {"same key names nested deeper",
       R"({"meta":{"type":"event_msg"},"type":"session_meta","payload":{"git":{"id":"inner","model_provider":"x","cwd":"/in"},"id":"outer","list":[{"cwd":"/l"}]}})",
       Expect::Fast},
      {"unicode escape elsewhere", R"({"type":"session_meta","payload":{"text":"caf\u00e9 \u4e2d","id":"a"}})",
       Expect::Fast},
      {"non-ASCII text", "{\"type\":\"session_meta\",\"payload\":{\"id\":\"会话\",\"cwd\":\"/项目/α\"}}", Expect::Fast},
      {"unicode escape in a wanted value",
       R"({"type":"session_meta","payload":{"id":"a","model_provider":"op\u0065nai"}})", Expect::Unsure},
      {"escaped quote in a wanted value", R"({"type":"session_meta","payload":{"id":"a\"b"}})", Expect::Unsure},
      {"escape in a top-level key", R"({"typ\u0065":"session_meta","payload":{"id":"a"}})", Expect::Unsure},
      {"escape in a payload key", R"({"type":"session_meta","payload":{"i\u0064":"a"}})", Expect::Unsure},
      {"surrogate pair elsewhere", R"({"type":"session_meta","payload":{"t":"\ud83d\ude00","id":"a"}})",
       Expect::Fast},
      {"surrogate pair in capitals", R"({"type":"session_meta","payload":{"t":"a\uD83D\uDE00b","id":"a"}})",
       Expect::Fast},
      {"lone high surrogate", R"({"type":"session_meta","payload":{"t":"\ud83d x","id":"a"}})", Expect::Fast},
      {"high surrogate at the end of a string", R"({"type":"session_meta","payload":{"t":"\ud83d","id":"a"}})",
       Expect::Fast},
      {"lone low surrogate", R"({"type":"session_meta","payload":{"t":"\ude00","id":"a"}})", Expect::Fast},
      {"two high surrogates", R"({"type":"session_meta","payload":{"t":"\ud83d\ud83d","id":"a"}})", Expect::Fast},
      {"high surrogate before another escape", R"({"type":"session_meta","payload":{"t":"\ud83d\n","id":"a"}})",
       Expect::Fast},
      {"high surrogate before a short escape", R"({"type":"session_meta","payload":{"t":"\ud83d\ude0","id":"a"}})",
       Expect::Fast},
      {"code point past U+10FFFF written as UTF-8", "{\"type\":\"session_meta\",\"payload\":{\"t\":\"\xF4\x90\x80\x80\",\"id\":\"a\"}}",
       Expect::Fast},
      {"overlong three-byte form", "{\"type\":\"session_meta\",\"payload\":{\"t\":\"\xE0\x80\xAF\",\"id\":\"a\"}}",
       Expect::Fast},
      {"a continuation byte alone", "{\"type\":\"session_meta\",\"payload\":{\"t\":\"\x80\",\"id\":\"a\"}}",
       Expect::Fast},
      {"duplicate type: the last wins", R"({"type":"event_msg","type":"session_meta","payload":{"id":"a"}})",
       Expect::Fast},
      {"duplicate provider: the last wins",
       R"({"type":"session_meta","payload":{"model_provider":"a","id":"x","model_provider":"b"}})", Expect::Fast},
      {"duplicate payload replaces the first whole",
       R"({"type":"session_meta","payload":{"id":"x","model_provider":"p"},"payload":{"cwd":"/c"}})", Expect::Fast},
      {"a later non-object payload", R"({"type":"session_meta","payload":{"id":"x"},"payload":[1]})", Expect::Fast},
      {"a later non-string type", R"({"type":"session_meta","payload":{"id":"x"},"type":7})", Expect::Fast},
      {"wanted members of other types",
       R"({"type":"session_meta","payload":{"id":12,"cwd":null,"model_provider":{"name":"openai"}}})", Expect::Fast},
      {"event_msg with user input", R"({"type":"event_msg","payload":{"type":"user_message","message":"hi"}})",
       Expect::Fast},
      {"numbers and literals", R"({"type":"x","n":[0,-0,12,-3.25,0.5],"b":[true,false,null],"payload":{}})",
       Expect::Fast},
      {"a number with an exponent", R"({"type":"session_meta","payload":{"n":1e5,"id":"a"}})", Expect::Unsure},
      {"empty object", "{}", Expect::Fast},
      {"top-level array", R"([{"type":"session_meta"}])", Expect::Fast},
      {"top-level string", R"("session_meta")", Expect::Fast},
      {"byte-order mark", "\xEF\xBB\xBF{\"type\":\"session_meta\",\"payload\":{\"id\":\"a\"}}", Expect::Unsure},
      {"deep nesting", R"({"type":"session_meta","payload":{"id":"a","deep":)" + nested(200) + "}}", Expect::Unsure},
      {"trailing comma", R"({"type":"session_meta","payload":{"id":"a",}})", Expect::Fast},
      {"missing closing brace", R"({"type":"session_meta","payload":{"id":"a"})", Expect::Fast},
      {"text after the object", R"({"type":"session_meta","payload":{"id":"a"}} x)", Expect::Fast},
      {"two objects", R"({"type":"session_meta"}{"payload":{}})", Expect::Fast},
      {"raw tab inside a string", "{\"type\":\"session_meta\",\"payload\":{\"id\":\"a\tb\"}}", Expect::Fast},
      {"unknown escape", R"({"type":"session_meta","payload":{"t":"\x41","id":"a"}})", Expect::Fast},
      {"short unicode escape", R"({"type":"session_meta","payload":{"t":"\u12","id":"a"}})", Expect::Fast},
      {"leading zero", R"({"type":"session_meta","n":01,"payload":{"id":"a"}})", Expect::Fast},
      {"bare minus", R"({"type":"session_meta","n":-,"payload":{"id":"a"}})", Expect::Fast},
      {"fraction without digits", R"({"type":"session_meta","n":1.,"payload":{"id":"a"}})", Expect::Fast},
      {"misspelt literal", R"({"type":"session_meta","ok":tru,"payload":{"id":"a"}})", Expect::Fast},
      {"single quotes", R"({'type':'session_meta'})", Expect::Fast},
      {"unterminated string", R"({"type":"session_meta","payload":{"id":"a)", Expect::Fast},
      {"empty line", "", Expect::Fast},
      {"key without a value", R"({"type":"session_meta","payload":{"id"}})", Expect::Fast},
      {"invalid UTF-8 in a passed-over string", "{\"type\":\"session_meta\",\"payload\":{\"t\":\"a\xFF" "b\",\"id\":\"a\"}}",
       Expect::Fast},
      {"invalid UTF-8 in a wanted value", "{\"type\":\"session_meta\",\"payload\":{\"id\":\"\xC3\x28\"}}", Expect::Fast},
      {"a surrogate written as UTF-8", "{\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/\xED\xA0\x80\"}}",
       Expect::Fast},
      {"an overlong form in a key", "{\"type\":\"session_meta\",\"\xC0\xAF\":1,\"payload\":{\"id\":\"a\"}}", Expect::Fast},
      {"a sequence cut short by the closing quote",
       "{\"type\":\"session_meta\",\"payload\":{\"id\":\"a\",\"t\":\"\xE4\xB8\"}}", Expect::Fast},
      {"a sequence cut short in a long string",
       "{\"type\":\"session_meta\",\"payload\":{\"t\":\"" + std::string(40, 'x') + "\xF0\x9F\x98" + std::string(40, 'y') +
           "\",\"id\":\"a\"}}",
       Expect::Fast},
      {"a NUL byte after the object", "{\"type\":\"session_meta\",\"payload\":{\"id\":\"a\"}}\0{garbage"s,
       Expect::Fast},
      {"a NUL byte after white space", "{\"type\":\"session_meta\",\"payload\":{\"id\":\"a\"}} \t\0 x"s, Expect::Fast},
      {"a NUL byte inside a string", "{\"type\":\"session_meta\",\"payload\":{\"id\":\"a\0b\"}}"s, Expect::Fast},
      {"a NUL byte between members", "{\"type\":\"session_meta\",\0\"payload\":{\"id\":\"a\"}}"s, Expect::Fast},
      {"a NUL byte before the object", "\0{\"type\":\"session_meta\"}"s, Expect::Fast},
  };
  // SCOPED_TRACE puts the case name on any failure inside this iteration.
  for (const RolloutLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fields = scan_rollout_record(c.body);
    if (c.expect == Expect::Unsure) {
      // An Unsure line is only checked for the scanner declining; its fields are not compared.
      EXPECT_FALSE(fields.has_value());
      continue;
    }
    // ASSERT stops this case before dereferencing an empty optional.
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(scanned(*fields), parsed(c.body));
  }
}

// Long strings are passed over in blocks: a byte that matters is seen wherever it falls in a block.
TEST(RolloutRecordFieldsTest, AByteThatMattersIsSeenAtEveryPlaceInALongString) {
  // Each special is a quote, an escape, a control byte, DEL, valid or broken UTF-8, or a surrogate
  // escape. Some are several bytes long, so the string grows and the special can straddle a block
  // edge. Every line here must get an answer from the scanner, never nullopt.
  const std::string specials[] = {"\"", "\\n", "\\u00e9", "\\", "\x01", "\x1F", "\0"s, "\x7F", "\xC3\xA9", "\xFF",
                                  "\xE4\xB8", " ",
                                  // Multi-byte text and its faults, each also straddling a block's edge.
                                  "中", "😀", "\xE4\xB8\xAD\xE6\x96", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\xAF",
                                  "\x80", "\xF0\x9F\x98", "\\ud83d\\ude00", "\\ud83d", "\\ude00", "\\ud83d\\u0041"};
  for (const std::string& special : specials) {
    // 141 offsets over a 150-byte string keep each special inside the text while moving its start
    // by one byte per step.
    for (size_t at = 0; at <= 140; ++at) {
      std::string text(150, 'x');
      // Replaces one 'x' with the whole special, so a multi-byte special lengthens the string
      // instead of overwriting neighbours.
      text.replace(at, 1, special);
      const std::string body = R"({"type":"session_meta","payload":{"base_instructions":{"text":")" + text +
                               R"("},"id":"a","cwd":"/c"}})";
      SCOPED_TRACE(::testing::Message() << "byte " << ::testing::PrintToString(special) << " at " << at);
      const auto fields = scan_rollout_record(body);
      ASSERT_TRUE(fields.has_value());
      EXPECT_EQ(scanned(*fields), parsed(body));
    }
  }
}

// Instructions dense with escapes and text beyond ASCII are read, not left to the full parse, and a fault
// anywhere in them is seen: the same text shifted byte by byte puts every piece across every block
// edge.
TEST(RolloutRecordFieldsTest, DenseEscapesAndMultiByteTextAreReadAtEveryAlignment) {
  // Pieces mix escapes (including unicode and surrogate-pair escapes) with multi-byte UTF-8, so
  // the scanner must decode densely rather than skip plain bytes.
  const std::string pieces[] = {"say \\\"hi\\\"\\n", "C:\\\\Users\\t", "caf\\u00e9 \\u4e2d\\n", "\\ud83d\\ude80 ",
                                "naïve résumé ",     "中文说明：请先阅读。",  "😀🚀 ok\\r\\n",       "\\u001b[1m ",
                                "Ωmega ΔΣ ",         "\\/path\\/x\\b\\f"};
  // The fault goes between two pieces, some way before the end.
  std::string before, after;
  // Since 7 and 10 share no factor, each run of 10 steps uses every piece once; e.g. i=1 gives
  // piece 7 and i=2 piece 4. The first 50 pieces go before the fault and the last 10 after it.
  for (int i = 0; i < 60; ++i) (i < 50 ? before : after) += pieces[(i * 7) % 10];
  // The empty fault gives a valid line. Each other fault is a cut or surrogate UTF-8 sequence, a
  // lone surrogate escape, a raw control byte or an overlong form, and must make the whole line
  // invalid.
  const std::string faults[] = {"", "\xE4\xB8", "\xED\xA0\x80", "\\ud83d", "\\ude00", "\x01", "\xC0\xAF"};
  for (const std::string& fault : faults) {
    // Leading 'x' padding of 0 to 63 bytes shifts every piece and the fault through each
    // alignment.
    for (size_t shift = 0; shift < 64; ++shift) {
      const std::string text = std::string(shift, 'x') + before + fault + after;
      const std::string body = R"({"type":"session_meta","payload":{"base_instructions":{"text":")" + text +
                               R"("},"id":"a","cwd":"/c"}})";
      SCOPED_TRACE(::testing::Message() << "fault " << ::testing::PrintToString(fault) << " shift " << shift);
      const auto fields = scan_rollout_record(body);
      ASSERT_TRUE(fields.has_value());
      EXPECT_EQ(scanned(*fields), parsed(body));
      // Ties validity to the fault: object is true only for the fault-free text, so a fault missed
      // at some alignment fails here.
      EXPECT_EQ(fields->object, fault.empty());
    }
  }
}

// Checks values directly rather than against the parser. The id keeps its surrounding spaces, and
// the nested git id does not replace the payload's own id.
TEST(RolloutRecordFieldsTest, ReadsTheMembersOfARecordAndTellsInvalidLinesApart) {
  const auto meta = scan_rollout_record(
      R"({"type":"session_meta","payload":{"git":{"id":"inner"},"id":" 019b ","cwd":"/p","model_provider":"openai"}})");
  ASSERT_TRUE(meta.has_value());
  EXPECT_TRUE(meta->object);
  EXPECT_EQ(meta->type, std::optional<std::string_view>("session_meta"));
  EXPECT_EQ(meta->id, std::optional<std::string_view>(" 019b "));
  EXPECT_EQ(meta->cwd, std::optional<std::string_view>("/p"));
  EXPECT_EQ(meta->model_provider, std::optional<std::string_view>("openai"));

  // A missing closing brace still gets an answer, not nullopt: object false and no type, marking
  // the line invalid.
  const auto broken = scan_rollout_record(R"({"type":"session_meta","payload":{"id":"a"})");
  ASSERT_TRUE(broken.has_value());
  EXPECT_FALSE(broken->object);
  EXPECT_FALSE(broken->type.has_value());
}

}  // namespace
}  // namespace orvane
