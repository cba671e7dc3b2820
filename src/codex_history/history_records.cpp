/*
 * Converts the migration's change records between three forms: JSON members for the history backup
 * manifest, a compact binary form through RecordWriter and RecordReader for records spilled to a
 * SegmentStore, and RecordedField pairs for the sync-state statements. The JSON readers share
 * small helpers that separate required members from nullable ones, so each record type follows the
 * same strictness rules. The sync-state columns are handled only by walking kSyncStateColumns, so
 * a column added to that list is written, read and turned into fields without further changes
 * here. A line change is reduced to two digests and two store handles.
 */
#include "codex_history/history_records.h"

#include <cmath>

#include "base/json_reader.h"
#include "base/sha256.h"

namespace orvane {

namespace jr = json_reader;

namespace {

// An absent value is written as JSON null, so the member is always present; the readers treat null
// and a missing member alike.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
Json optional_int(const std::optional<int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

// A non-object parent fails as "a map"; a missing member throws JsonReadError naming it; a present
// null is returned and left to the type reader to reject.
const Json& required(const Json& object, const char* name) {
  if (!object.is_object()) jr::fail_type(object, "a map");
  const auto it = object.find(name);
  if (it == object.end()) throw JsonReadError(std::string("missing field `") + name + "`");
  return *it;
}

// A missing member and an explicit null both give nullptr, so an optional field may be written
// either way.
const Json* nullable(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string req_text(const Json& o, const char* name) { return jr::read_string(required(o, name)); }
std::optional<std::string> opt_text(const Json& o, const char* name) {
  const Json* v = nullable(o, name);
  return v ? std::optional<std::string>(jr::read_string(*v)) : std::nullopt;
}
std::optional<int64_t> opt_int(const Json& o, const char* name) {
  const Json* v = nullable(o, name);
  return v ? std::optional<int64_t>(jr::read_i64(*v)) : std::nullopt;
}
std::optional<double> opt_real(const Json& o, const char* name) {
  const Json* v = nullable(o, name);
  return v ? std::optional<double>(jr::read_f64(*v)) : std::nullopt;
}

// Each item must be an object before `read` is called, so a list item of another type fails with
// "a map" rather than a member error.
template <typename List, typename Read>
void read_list(const Json& o, const char* name, Read read, List& out) {
  const Json& list = required(o, name);
  if (!list.is_array()) jr::fail_type(list, "a sequence");
  for (const auto& item : list) {
    if (!item.is_object()) jr::fail_type(item, "a map");
    out.push_back(read(item));
  }
}

// An absent change is written as null, which read_change reads back as absent; each side goes
// through real_or_null, so a NaN or infinite value is stored as null.
Json change_json(const std::optional<NullableF64Change>& change) {
  if (!change) return nullptr;
  Json out = Json::object();
  out["original"] = real_or_null(change->original);
  out["target"] = real_or_null(change->target);
  return out;
}

Json change_json(const std::optional<NullableI64Change>& change) {
  if (!change) return nullptr;
  Json out = Json::object();
  out["original"] = optional_int(change->original);
  out["target"] = optional_int(change->target);
  return out;
}

// A null or missing member leaves `into` as it was; a present one must be an object, whose
// original and target may each be null.
void read_change(const Json& o, const char* name, std::optional<NullableF64Change>& into) {
  const Json* v = nullable(o, name);
  if (v == nullptr) return;
  if (!v->is_object()) jr::fail_type(*v, "struct NullableF64Change");
  into = NullableF64Change{opt_real(*v, "original"), opt_real(*v, "target")};
}

void read_change(const Json& o, const char* name, std::optional<NullableI64Change>& into) {
  const Json* v = nullable(o, name);
  if (v == nullptr) return;
  if (!v->is_object()) jr::fail_type(*v, "struct NullableI64Change");
  into = NullableI64Change{opt_int(*v, "original"), opt_int(*v, "target")};
}

SqlValue sql_value(const std::optional<double>& v) { return v ? SqlValue(*v) : SqlValue(); }
SqlValue sql_value(const std::optional<int64_t>& v) { return v ? SqlValue(*v) : SqlValue(); }

}  // namespace

// JSON numbers cannot hold NaN or infinity, so those become null: e.g. 1.5 gives 1.5, NaN gives
// null.
Json real_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return Json(*value);
}

Json to_json(const SessionMetaLineChange& c) {
  Json out = Json::object();
  out["index"] = c.index;
  out["sourceProvider"] = c.source_provider;
  out["originalSegment"] = c.original_segment;
  out["migratedSegment"] = c.migrated_segment;
  return out;
}

Json to_json(const DatabaseRowChange& c) {
  Json out = Json::object();
  out["table"] = c.table;
  out["keyColumn"] = c.key_column;
  out["key"] = c.key;
  out["hostId"] = optional_text(c.host_id);
  out["originalProvider"] = c.original_provider;
  out["targetProvider"] = c.target_provider;
  // Written only when true; read_row_change takes a missing or null member as false.
  if (c.original_provider_null) out["originalProviderNull"] = true;
  return out;
}

Json to_json(const ThreadMetadataChange& c) {
  Json out = Json::object();
  out["threadId"] = c.thread_id;
  out["originalHasUserEvent"] = optional_int(c.original_has_user_event);
  out["targetHasUserEvent"] = optional_int(c.target_has_user_event);
  out["originalCwd"] = optional_text(c.original_cwd);
  out["targetCwd"] = optional_text(c.target_cwd);
  return out;
}

Json to_json(const CatalogInsertChange& c) {
  Json out = Json::object();
  out["hostId"] = c.host_id;
  out["threadId"] = c.thread_id;
  out["displayTitle"] = c.display_title;
  out["sourceCreatedAt"] = c.source_created_at;
  out["sourceUpdatedAt"] = c.source_updated_at;
  out["cwd"] = c.cwd;
  out["sourceKind"] = c.source_kind;
  out["sourceDetail"] = optional_text(c.source_detail);
  out["modelProvider"] = c.model_provider;
  out["gitBranch"] = optional_text(c.git_branch);
  out["observationSequence"] = c.observation_sequence;
  out["threadSource"] = optional_text(c.thread_source);
  return out;
}

Json to_json(const CatalogMetadataChange& c) {
  Json out = Json::object();
  out["id"] = c.id;
  out["rowExisted"] = c.row_existed;
  out["originalRevision"] = optional_int(c.original_revision);
  out["targetRevision"] = c.target_revision;
  return out;
}

Json to_json(const CatalogSyncStateChange& c) {
  Json out = Json::object();
  out["hostId"] = c.host_id;
  out["rowExisted"] = c.row_existed;
  // Each column is stored under its backup_name, e.g. "watermarkUpdatedAt"; a column the table
  // lacked is written as null.
  for_each_sync_state_column([&](const auto& column) { out[column.backup_name] = change_json(c.*column.member); });
  return out;
}

// Only columns whose change is present become fields, with an absent side as a default-constructed
// SqlValue; e.g. a record with only observation_sequence set gives one field,
// "observation_sequence".
std::vector<RecordedField> sync_state_fields(const CatalogSyncStateChange& change) {
  std::vector<RecordedField> fields;
  for_each_sync_state_column([&](const auto& column) {
    if (const auto& field = change.*column.member) {
      fields.push_back({column.column, sql_value(field->original), sql_value(field->target)});
    }
  });
  return fields;
}

namespace {
template <typename List>
Json list_json(const List& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}
}  // namespace

// These five member names must stay the same as those read by read_database_changes and
// read_database_change.
void write_database_changes(Json& out, const DatabaseChanges& changes) {
  out["rows"] = list_json(changes.rows);
  out["metadataRepairs"] = list_json(changes.metadata_repairs);
  out["catalogInserts"] = list_json(changes.catalog_inserts);
  out["catalogMetadataChanges"] = list_json(changes.catalog_metadata_changes);
  out["catalogSyncStateChanges"] = list_json(changes.catalog_sync_state_changes);
}

// The index goes through read_u64, so it must be a number that reads as an unsigned 64-bit value.
SessionMetaLineChange read_line_change(const Json& o) {
  return {jr::read_u64(required(o, "index")), req_text(o, "sourceProvider"), req_text(o, "originalSegment"),
          req_text(o, "migratedSegment")};
}

namespace {

DatabaseRowChange read_row_change(const Json& r) {
  const Json* null_flag = nullable(r, "originalProviderNull");
  return DatabaseRowChange{req_text(r, "table"),
                           req_text(r, "keyColumn"),
                           req_text(r, "key"),
                           opt_text(r, "hostId"),
                           req_text(r, "originalProvider"),
                           req_text(r, "targetProvider"),
                           null_flag != nullptr && jr::read_bool(*null_flag)};
}

ThreadMetadataChange read_metadata_repair(const Json& r) {
  return ThreadMetadataChange{req_text(r, "threadId"), opt_int(r, "originalHasUserEvent"),
                              opt_int(r, "targetHasUserEvent"), opt_text(r, "originalCwd"), opt_text(r, "targetCwd")};
}

CatalogInsertChange read_catalog_insert(const Json& r) {
  CatalogInsertChange c;
  c.host_id = req_text(r, "hostId");
  c.thread_id = req_text(r, "threadId");
  c.display_title = req_text(r, "displayTitle");
  c.source_created_at = jr::read_f64(required(r, "sourceCreatedAt"));
  c.source_updated_at = jr::read_f64(required(r, "sourceUpdatedAt"));
  c.cwd = req_text(r, "cwd");
  c.source_kind = req_text(r, "sourceKind");
  c.source_detail = opt_text(r, "sourceDetail");
  c.model_provider = req_text(r, "modelProvider");
  c.git_branch = opt_text(r, "gitBranch");
  c.observation_sequence = jr::read_i64(required(r, "observationSequence"));
  c.thread_source = opt_text(r, "threadSource");
  return c;
}

CatalogMetadataChange read_catalog_metadata(const Json& r) {
  return CatalogMetadataChange{req_text(r, "id"), jr::read_bool(required(r, "rowExisted")),
                               opt_int(r, "originalRevision"), jr::read_i64(required(r, "targetRevision"))};
}

// Each column is looked up by its backup_name; a missing or null member leaves that column absent,
// and sync_state_fields then skips it.
CatalogSyncStateChange read_sync_state(const Json& r) {
  CatalogSyncStateChange c;
  c.host_id = req_text(r, "hostId");
  c.row_existed = jr::read_bool(required(r, "rowExisted"));
  for_each_sync_state_column([&](const auto& column) { read_change(r, column.backup_name, c.*column.member); });
  return c;
}

// Reads a single record rather than a list, with the same "a map" check that read_list makes on
// its items.
template <typename List, typename T>
void add_record(List& into, const Json& record, T (*read)(const Json&)) {
  if (!record.is_object()) jr::fail_type(record, "a map");
  into.push_back(read(record));
}

}  // namespace

DatabaseChanges read_database_changes(const Json& o) {
  DatabaseChanges changes;
  read_list(o, "rows", read_row_change, changes.rows);
  read_list(o, "metadataRepairs", read_metadata_repair, changes.metadata_repairs);
  read_list(o, "catalogInserts", read_catalog_insert, changes.catalog_inserts);
  read_list(o, "catalogMetadataChanges", read_catalog_metadata, changes.catalog_metadata_changes);
  read_list(o, "catalogSyncStateChanges", read_sync_state, changes.catalog_sync_state_changes);
  return changes;
}

// An unknown name returns false without touching `into`; a bad record throws from its reader
// before anything is pushed.
bool read_database_change(std::string_view list, const Json& record, DatabaseChanges& into) {
  if (list == "rows") {
    add_record(into.rows, record, read_row_change);
  } else if (list == "metadataRepairs") {
    add_record(into.metadata_repairs, record, read_metadata_repair);
  } else if (list == "catalogInserts") {
    add_record(into.catalog_inserts, record, read_catalog_insert);
  } else if (list == "catalogMetadataChanges") {
    add_record(into.catalog_metadata_changes, record, read_catalog_metadata);
  } else if (list == "catalogSyncStateChanges") {
    add_record(into.catalog_sync_state_changes, record, read_sync_state);
  } else {
    return false;
  }
  return true;
}

// The binary form has no member names, only order, so every field here must be read back in the
// same order and with the same kind by decode_record.
void encode_record(RecordWriter& out, const DatabaseRowChange& c) {
  out.text(c.table);
  out.text(c.key_column);
  out.text(c.key);
  out.optional_text(c.host_id);
  out.text(c.original_provider);
  out.text(c.target_provider);
  out.flag(c.original_provider_null);
}

void decode_record(RecordReader& in, DatabaseRowChange& c) {
  c.table = in.text();
  c.key_column = in.text();
  c.key = in.text();
  c.host_id = in.optional_text();
  c.original_provider = in.text();
  c.target_provider = in.text();
  c.original_provider_null = in.flag();
}

// Same pairing as the row change: this order must match decode_record for ThreadMetadataChange.
void encode_record(RecordWriter& out, const ThreadMetadataChange& c) {
  out.text(c.thread_id);
  out.optional_i64(c.original_has_user_event);
  out.optional_i64(c.target_has_user_event);
  out.optional_text(c.original_cwd);
  out.optional_text(c.target_cwd);
}

void decode_record(RecordReader& in, ThreadMetadataChange& c) {
  c.thread_id = in.text();
  c.original_has_user_event = in.optional_i64();
  c.target_has_user_event = in.optional_i64();
  c.original_cwd = in.optional_text();
  c.target_cwd = in.optional_text();
}

// Same pairing: the two times go as f64 and the sequence as i64, matching decode_record for
// CatalogInsertChange.
void encode_record(RecordWriter& out, const CatalogInsertChange& c) {
  out.text(c.host_id);
  out.text(c.thread_id);
  out.text(c.display_title);
  out.f64(c.source_created_at);
  out.f64(c.source_updated_at);
  out.text(c.cwd);
  out.text(c.source_kind);
  out.optional_text(c.source_detail);
  out.text(c.model_provider);
  out.optional_text(c.git_branch);
  out.i64(c.observation_sequence);
  out.optional_text(c.thread_source);
}

void decode_record(RecordReader& in, CatalogInsertChange& c) {
  c.host_id = in.text();
  c.thread_id = in.text();
  c.display_title = in.text();
  c.source_created_at = in.f64();
  c.source_updated_at = in.f64();
  c.cwd = in.text();
  c.source_kind = in.text();
  c.source_detail = in.optional_text();
  c.model_provider = in.text();
  c.git_branch = in.optional_text();
  c.observation_sequence = in.i64();
  c.thread_source = in.optional_text();
}

// Both SHA-256 digests are computed from the in-memory strings, then each text is put in the store
// and its handle kept, so this record form keeps the migrated text as well as the original.
LineChangeRecord store_line_change(const SessionMetaLineChange& change, SegmentStore& store) {
  return LineChangeRecord{change.index,
                          change.source_provider,
                          sha256_hex(change.original_segment),
                          sha256_hex(change.migrated_segment),
                          store.put(change.original_segment),
                          store.put(change.migrated_segment)};
}

}  // namespace orvane
