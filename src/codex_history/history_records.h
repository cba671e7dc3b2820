#pragma once
// The change records of a history migration: each holds the value that the scan read and the value
// that the migration writes. The plan carries them, the backup file stores them and the restore
// reads them back.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/sqlite_statement.h"
#include "codex_history/record_codec.h"
#include "codex_history/record_list.h"
#include "codex_history/segment_store.h"

namespace orvane {

inline constexpr const char* kMissingProvider = "(missing)";

struct SessionMetaLineChange {
  uint64_t index = 0;
  std::string source_provider;
  std::string original_segment;
  std::string migrated_segment;
};

// A changed line as a plan or a restore holds it in memory: its number, its provider and the SHA-256
// (hexadecimal) of both texts. The texts themselves are in a SegmentStore where they are kept at all;
// a plan keeps no migrated text, which is computed again from the original when it is written.
struct LineChangeRecord {
  uint64_t index = 0;
  std::string source_provider;
  std::string original_digest;
  std::string migrated_digest;
  std::optional<StoredText> original;
  std::optional<StoredText> migrated;
};

// The record of a change whose two texts go to `store`.
LineChangeRecord store_line_change(const SessionMetaLineChange& change, SegmentStore& store);

struct DatabaseRowChange {
  std::string table;
  std::string key_column;
  std::string key;
  std::optional<std::string> host_id;
  std::string original_provider;
  std::string target_provider;
  // The provider was SQL NULL rather than an empty text. `originalProvider` cannot tell them apart, and
  // an undo must put back NULL where NULL was; stored as the extra member `originalProviderNull` only
  // when true, which older readers ignore.
  bool original_provider_null = false;
};

struct ThreadMetadataChange {
  std::string thread_id;
  std::optional<int64_t> original_has_user_event;
  std::optional<int64_t> target_has_user_event;
  std::optional<std::string> original_cwd;
  std::optional<std::string> target_cwd;
};

struct CatalogInsertChange {
  std::string host_id;
  std::string thread_id;
  std::string display_title;
  double source_created_at = 0.0;
  double source_updated_at = 0.0;
  std::string cwd;
  std::string source_kind;
  std::optional<std::string> source_detail;
  std::string model_provider;
  std::optional<std::string> git_branch;
  int64_t observation_sequence = 0;
  std::optional<std::string> thread_source;
};

struct CatalogMetadataChange {
  std::string id;
  bool row_existed = false;
  std::optional<int64_t> original_revision;
  int64_t target_revision = 0;
};

struct NullableF64Change {
  std::optional<double> original;
  std::optional<double> target;
};

struct NullableI64Change {
  std::optional<int64_t> original;
  std::optional<int64_t> target;
};

struct CatalogSyncStateChange {
  std::string host_id;
  bool row_existed = false;
  // One per column of kSyncStateColumns, absent when the table has no such column.
  std::optional<NullableF64Change> watermark_updated_at;
  std::optional<NullableI64Change> initial_build_complete;
  std::optional<NullableI64Change> observation_sequence;
  std::optional<NullableI64Change> last_full_reconciled_at;
};

// A column of `local_thread_catalog_sync_state` that a migration may change: its name in the table, its
// member's name in the history backup, and the record's member.
template <typename Change>
struct SyncStateColumn {
  const char* column;
  const char* backup_name;
  std::optional<Change> CatalogSyncStateChange::*member;
};

// The one list of those columns. Whatever reads, writes, checks, stores or fingerprints them walks it, in
// this order (that of the statements, of the backup's members and of the snapshot token).
inline constexpr std::tuple kSyncStateColumns{
    SyncStateColumn<NullableF64Change>{"watermark_updated_at", "watermarkUpdatedAt",
                                       &CatalogSyncStateChange::watermark_updated_at},
    SyncStateColumn<NullableI64Change>{"initial_build_complete", "initialBuildComplete",
                                       &CatalogSyncStateChange::initial_build_complete},
    SyncStateColumn<NullableI64Change>{"observation_sequence", "observationSequence",
                                       &CatalogSyncStateChange::observation_sequence},
    SyncStateColumn<NullableI64Change>{"last_full_reconciled_at", "lastFullReconciledAt",
                                       &CatalogSyncStateChange::last_full_reconciled_at},
};

// `visit(column)` for each column of the list, in its order.
template <typename Visit>
void for_each_sync_state_column(Visit&& visit) {
  std::apply([&](const auto&... column) { (visit(column), ...); }, kSyncStateColumns);
}

// A recorded field of a row as the statements compare and write it: its column, the value the
// migration read and the value it writes.
struct RecordedField {
  const char* column;
  SqlValue original;
  SqlValue target;
};
// The sync-state fields the record has, in the order of the list.
std::vector<RecordedField> sync_state_fields(const CatalogSyncStateChange& change);

// The binary form of the per-thread records, for a RecordList kept in a SegmentStore.
void encode_record(RecordWriter& out, const DatabaseRowChange& change);
void decode_record(RecordReader& in, DatabaseRowChange& change);
void encode_record(RecordWriter& out, const ThreadMetadataChange& change);
void decode_record(RecordReader& in, ThreadMetadataChange& change);
void encode_record(RecordWriter& out, const CatalogInsertChange& change);
void decode_record(RecordReader& in, CatalogInsertChange& change);

// The changes of one state database. The three lists that can hold a record per thread can move to a
// SegmentStore; the metadata and sync-state lists hold at most a few records per database.
struct DatabaseChanges {
  RecordList<DatabaseRowChange> rows;
  RecordList<ThreadMetadataChange> metadata_repairs;
  RecordList<CatalogInsertChange> catalog_inserts;
  std::vector<CatalogMetadataChange> catalog_metadata_changes;
  std::vector<CatalogSyncStateChange> catalog_sync_state_changes;

  // The per-thread lists, and their later records, go to `store`, which must outlive them.
  void spill_to(SegmentStore& store) {
    rows.spill_to(store);
    metadata_repairs.spill_to(store);
    catalog_inserts.spill_to(store);
  }

  // Row changes, thread repairs and catalog inserts: what the counts report.
  uint64_t counted_rows() const { return rows.size() + metadata_repairs.size() + catalog_inserts.size(); }
  // Anything at all to write, the catalog metadata and sync state included.
  bool has_changes() const {
    return counted_rows() != 0 || !catalog_metadata_changes.empty() || !catalog_sync_state_changes.empty();
  }
};

// Their forms in the history backup manifest (camelCase members in the order of the records), a stored
// format that the page never sees. Readers are strict: a required member must be present and of its
// type, a nullable one may be missing; they throw JsonReadError.
Json to_json(const SessionMetaLineChange& change);
Json to_json(const DatabaseRowChange& change);
Json to_json(const ThreadMetadataChange& change);
Json to_json(const CatalogInsertChange& change);
Json to_json(const CatalogMetadataChange& change);
Json to_json(const CatalogSyncStateChange& change);
// The five lists as members of `out`.
void write_database_changes(Json& out, const DatabaseChanges& changes);

SessionMetaLineChange read_line_change(const Json& value);
DatabaseChanges read_database_changes(const Json& object);
// One record of the list named `list` ("rows", "metadataRepairs", ...) added to `into`; false, and
// nothing added, for a name that is not one of the five lists.
bool read_database_change(std::string_view list, const Json& record, DatabaseChanges& into);

// A finite double as a JSON number, anything else as null.
Json real_or_null(std::optional<double> value);

}  // namespace orvane
