/*
 * Builds the snapshot token by feeding length-prefixed fields into one SHA-256, and renders
 * numbers and optionals as text for it. Each field is framed by its length, so "ab","c" and
 * "a","bc" hash differently. Optionals render as "Some(...)" or "None", so an absent value differs
 * from an empty one. The constructor feeds the target, `add_rollout` feeds each changed file as it
 * is read, and `finish` feeds the finished plan's database changes, global state and skipped files
 * and then closes the hash, so it must come last.
 */
#include "codex_history/snapshot_token.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/sha256.h"
#include "codex_history/codex_locations.h"

namespace orvane {

std::string render_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const std::string sign = std::signbit(value) ? "-" : "";
  const double magnitude = std::fabs(value);
  // Both zeros land here with their sign kept, so -0.0 renders as "-0.0".
  if (magnitude == 0.0) return sign + "0.0";
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  const std::string text(buf, result.ptr);
  const auto e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  // atoi accepts the "+" of a positive exponent, so "1e+16" yields 16.
  const int exponent = std::atoi(text.c_str() + e_pos + 1);
  if (magnitude < 1e-4 || magnitude >= 1e16) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    // Exponent form drops the "+" and any leading zeros of the exponent: 1e16 renders as "1e16"
    // and 1.5e-5 as "1.5e-5".
    return out + "e" + std::to_string(exponent);
  }
  std::string integer;
  std::string fraction;
  if (exponent >= 0) {
    const size_t int_len = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      integer = digits + std::string(int_len - digits.size(), '0');
    } else {
      integer = digits.substr(0, int_len);
      fraction = digits.substr(int_len);
    }
  } else {
    integer = "0";
    // There is one fewer leading zero after the point than the exponent's magnitude. 0.00125 is
    // "1.25e-03", which gives "00" then 125, so "0.00125".
    fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  if (fraction.empty()) fraction = "0";
  return sign + integer + "." + fraction;
}

std::string render_nullable_int(const std::optional<int64_t>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

namespace {

std::string render_nullable_double(const std::optional<double>& value) {
  return value ? "Some(" + render_double(*value) + ")" : "None";
}

// A sync-state field by the value it held when read.
std::string render_original(const std::optional<NullableF64Change>& field) {
  return field ? "Some(" + render_nullable_double(field->original) + ")" : "None";
}
std::string render_original(const std::optional<NullableI64Change>& field) {
  return field ? "Some(" + render_nullable_int(field->original) + ")" : "None";
}
}  // namespace

SnapshotTokenHash::SnapshotTokenHash(std::string_view target) { feed(target); }

void SnapshotTokenHash::add_rollout(const std::filesystem::path& path, std::string_view fingerprint,
                                    const std::vector<std::pair<uint64_t, std::string>>& original_lines) {
  feed(path_text(path));
  feed(fingerprint);
  for (const auto& [index, text] : original_lines) {
    feed(std::to_string(index));
    feed(text);
  }
}

std::string SnapshotTokenHash::finish(const std::vector<DatabasePlan>& databases,
                                      const std::optional<GlobalStatePlan>& global_state,
                                      const std::vector<std::string>& skipped_locked_files) {
  for (const auto& database : databases) {
    const DatabaseChanges& c = database.changes;
    feed(path_text(database.path));
    for (const auto& row : c.rows) {
      feed(row.table);
      feed(row.key_column);
      feed(row.key);
      feed(row.original_provider);
      // The provider text alone cannot tell a NULL column from a text one, so its kind is fed too.
      feed(row.original_provider_null ? "NULL" : "TEXT");
    }
    for (const auto& repair : c.metadata_repairs) {
      feed(repair.thread_id);
      feed(render_nullable_int(repair.original_has_user_event));
      feed(repair.original_cwd.value_or(""));
      // What the scan derived as well, so that a changed rollout head or thread row changes the token.
      feed(render_nullable_int(repair.target_has_user_event));
      feed(repair.target_cwd ? "Some(" + *repair.target_cwd + ")" : "None");
    }
    for (const auto& insert : c.catalog_inserts) {
      feed(insert.host_id);
      feed(insert.thread_id);
      feed(insert.display_title);
      feed(render_double(insert.source_created_at));
      feed(render_double(insert.source_updated_at));
      feed(insert.cwd);
      feed(insert.source_kind);
      feed(insert.source_detail ? "Some(" + *insert.source_detail + ")" : "None");
      feed(insert.git_branch ? "Some(" + *insert.git_branch + ")" : "None");
      feed(std::to_string(insert.observation_sequence));
      feed(insert.thread_source ? "Some(" + *insert.thread_source + ")" : "None");
    }
    for (const auto& meta : c.catalog_metadata_changes) {
      feed(meta.id);
      feed(meta.row_existed ? "true" : "false");
      feed(render_nullable_int(meta.original_revision));
    }
    for (const auto& sync : c.catalog_sync_state_changes) {
      feed(sync.host_id);
      feed(sync.row_existed ? "true" : "false");
      std::string fields;
      // Every sync-state column's original value goes into a single field, joined by "|", in the
      // order the column helper visits them.
      for_each_sync_state_column([&](const auto& column) {
        if (!fields.empty()) fields += "|";
        fields += render_original(sync.*column.member);
      });
      feed(fields);
    }
  }
  if (global_state) {
    feed(path_text(global_state->path));
    feed(global_state->original_text);
  }
  for (const auto& skipped : skipped_locked_files) feed(skipped);
  // The stream cannot be fed after this, so one `SnapshotTokenHash` yields exactly one token.
  return hash_.finish_hex();
}

}  // namespace orvane
