/*
 * Writes a tool's prepared files under that tool's switch lock in fixed phases. It validates,
 * restricts targets to the adapter's managed paths, compares every fingerprint, resolves every
 * target, writes them all, and then reads each one back and compares it byte for byte. Each phase
 * covers all files before the next one starts.
 */
#include "switching/verified_write.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/atomic_write.h"
#include "base/file_read.h"
#include "configuration/relative_display_path.h"
#include "provider_adapter/adapter_files.h"

namespace orvane {

std::vector<std::string> write_and_verify_configs(const HeldSwitchLock& tool, const ProviderAdapter& adapter,
                                                  const PreparedConfig& prepared, const std::filesystem::path& home_dir,
                                                  FileOperations& ops) {
  tool.require_for(adapter.provider());
  adapter.validate_prepared_config(prepared);
  const std::vector<std::filesystem::path> managed = adapter.managed_paths();
  for (const PreparedFile& file : prepared.files) {
    // Targets are compared as exact paths, so the same file reached through a different spelling
    // of its path counts as unauthorized.
    if (std::find(managed.begin(), managed.end(), file.path) == managed.end()) {
      throw message_error(kUnauthorizedTarget);
    }
  }
  // Every file is compared before the first write, so a change by another program stops the switch
  // with nothing written.
  for (const PreparedFile& file : prepared.files) {
    if (file_fingerprint(file.path) != file.fingerprint) {
      throw AppError::concurrent_modification(fmt::format("{} 在切换准备期间发生变化；已停止写入，请刷新后重试",
                                                          relative_display_path(file.path, home_dir)));
    }
  }
  // Every target is resolved before any file is written, so a failure here comes before the first
  // write.
  for (const PreparedFile& file : prepared.files) resolve_write_target(file.path);
  for (const PreparedFile& file : prepared.files) write_owner_only_file(file.path, file.contents, ops);

  std::vector<std::string> written;
  for (const PreparedFile& file : prepared.files) {
    std::string actual;
    try {
      // Contents that grew past the tool-file limit through the edit are still read back whole.
      actual = read_whole_file(file.path, std::max(kToolFileMaxBytes, file.contents.size()));
    } catch (const AppError& e) {
      // The error names the failure relative to the home directory instead of quoting the absolute
      // path.
      throw message_error(fmt::format("写入后无法复核配置：{}", failure_detail_under_home(e, home_dir)));
    }
    // Byte-for-byte comparison, so even a change in line endings or trailing bytes counts as a
    // mismatch.
    if (actual != file.contents) throw message_error(kWriteVerifyMismatch);
    // Paths are answered in the order of the prepared files.
    written.push_back(relative_display_path(file.path, home_dir));
  }
  return written;
}

}  // namespace orvane
