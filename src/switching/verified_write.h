#pragma once
// Writing a tool's prepared configuration files: refused before the first write unless every file is
// still exactly the one the render read, then each written atomically (0600) and read back.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_operations.h"
#include "local_state/switch_lock.h"
#include "provider_adapter/provider_adapter.h"

namespace orvane {

inline constexpr std::string_view kUnauthorizedTarget = "预生成配置包含未授权的目标文件";
inline constexpr std::string_view kWriteVerifyMismatch = "写入后复核失败：磁盘配置与预生成内容不一致";

// Validates again, checks the targets and fingerprints (AppError ConcurrentModification naming the
// changed file, nothing written), writes, reads back. `tool` is the proof of holding the lock of the
// adapter's tool. Answers the written paths shown relative to the home directory.
std::vector<std::string> write_and_verify_configs(const HeldSwitchLock& tool, const ProviderAdapter& adapter,
                                                  const PreparedConfig& prepared,
                                                  const std::filesystem::path& home_dir,
                                                  FileOperations& ops = system_file_operations());

}  // namespace orvane
