// What the switch lock's proof must refuse when compiled. This file compiles as it is; each case below,
// switched on alone, must fail to compile with the message its marker names (tests/compile_fail/check).
#include <optional>
#include <utility>
#include <vector>

#include "configuration/config_backups.h"
#include "local_state/switch_lock.h"
#include "switching/verified_write.h"

namespace orvane {

void uses_of_the_proof(ToolSwitchLocks& locks, const BackupContext& ctx, const BackupEntry& entry,
                       const ProviderAdapter& adapter, const PreparedConfig& prepared) {
  HeldSwitchLock held = locks.of(Provider::Codex).hold();
  restore_config_snapshot(ctx, held, entry);
  write_and_verify_configs(held, adapter, prepared, ctx.home_dir);
  std::optional<HeldSwitchLock> later;
  later.emplace(locks.of(Provider::Gemini));

#if defined(CASE_MOVED_PROOF)  // expect: use of deleted function|call to deleted constructor
  // A proof that gave its lock away would still pass for one while the lock is free.
  const HeldSwitchLock moved = std::move(held);
#elif defined(CASE_COPIED_PROOF)  // expect: use of deleted function|call to deleted constructor
  const HeldSwitchLock copied = held;
#elif defined(CASE_PROOFS_IN_A_VECTOR)  // expect: use of deleted function|call to deleted constructor
  std::vector<HeldSwitchLock> all;
  all.push_back(locks.of(Provider::Claude).hold());
#elif defined(CASE_OPTIONAL_FROM_A_PROOF)  // expect: emplace\(orvane::HeldSwitchLock\)|call to .emplace
  later.emplace(locks.of(Provider::Claude).hold());
#elif defined(CASE_RESTORE_WITHOUT_PROOF)  // expect: type .const orvane::HeldSwitchLock&|call to .restore_config_snapshot
  restore_config_snapshot(ctx, entry);
#elif defined(CASE_WRITE_WITHOUT_PROOF)  // expect: type .const orvane::HeldSwitchLock&|call to .write_and_verify_configs
  write_and_verify_configs(adapter, prepared, ctx.home_dir);
#elif defined(CASE_PROOF_FROM_NOTHING)  // expect: no matching (function|constructor).*HeldSwitchLock
  const HeldSwitchLock forged;
#endif
}

}  // namespace orvane
