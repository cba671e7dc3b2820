/*
 * Serializes each rollout plan into one record, appends it to the segment store and keeps only the
 * record's place; `get` reads the record back and decodes it. Line texts are not copied into the
 * record: each line holds the places of its original and migrated texts, so the same store must be
 * passed to both calls.
 */
#include "codex_history/stored_rollouts.h"

#include "codex_history/record_codec.h"

namespace orvane {

void StoredRollouts::add(const RolloutPlan& rollout, SegmentStore& store) {
  RecordWriter out;
  out.text(rollout.path.native());
  out.text(rollout.fingerprint);
  out.flag(rollout.modified.has_value());
  if (rollout.modified) {
    out.i64(rollout.modified->seconds);
    out.i64(rollout.modified->nanoseconds);
  }
  out.u64(rollout.lines.size());
  for (const auto& line : rollout.lines) {
    out.u64(line.index);
    out.text(line.source_provider);
    out.text(line.original_digest);
    out.text(line.migrated_digest);
    out.place(line.original);
    out.place(line.migrated);
  }
  places_.push_back(store.put(out.bytes()));
}

RolloutPlan StoredRollouts::get(size_t index, SegmentStore& store) const {
  // `at` rejects an index past the records added, and the fields are read in exactly the order
  // `add` wrote them.
  const std::string record = store.get(places_.at(index));
  RecordReader in(record);
  RolloutPlan rollout;
  rollout.path = in.text();
  rollout.fingerprint = in.text();
  if (in.flag()) {
    FileTime time;
    time.seconds = in.i64();
    time.nanoseconds = in.i64();
    rollout.modified = time;
  }
  const uint64_t count = in.u64();
  for (uint64_t i = 0; i < count; ++i) {
    LineChangeRecord line;
    line.index = in.u64();
    line.source_provider = in.text();
    line.original_digest = in.text();
    line.migrated_digest = in.text();
    line.original = in.place();
    line.migrated = in.place();
    rollout.lines.push_back(std::move(line));
  }
  return rollout;
}

}  // namespace orvane
