/*
 * Holds the four cleanable entries in one static array built on first use, and looks them up by
 * exact id with a linear search.
 */
#include "codex_storage/cache_whitelist.h"

#include <array>

namespace orvane {

namespace {

const std::array<CacheWhitelistEntry, 4>& entries() {
  static const std::array<CacheWhitelistEntry, 4> kEntries = {{
      {"app-cache", "应用与模型索引缓存", "可重新生成的 cache 目录和模型索引；不包含模型文件、插件或登录信息。", "cache",
       {"cache", "models_cache.json"}},
      {"plugin-temporary", "插件临时文件", "插件安装、市场刷新留下的 .tmp 临时目录；下次需要时会重新创建。",
       "temporary", {".tmp"}},
      {"argument-temporary", "命令参数临时文件", "Codex 为超长命令参数创建的 tmp/arg0 文件，不包含会话正文。",
       "temporary", {"tmp/arg0"}},
      {"runtime-logs", "本地运行日志数据库", "可重新创建的诊断日志；清理后旧运行诊断将不可恢复。", "logs",
       {"logs_2.sqlite", "logs_2.sqlite-wal", "logs_2.sqlite-shm", "sqlite/logs_2.sqlite", "sqlite/logs_2.sqlite-wal",
        "sqlite/logs_2.sqlite-shm"}},
  }};
  return kEntries;
}

}  // namespace

// The span views that same static array, in its declared order.
std::span<const CacheWhitelistEntry> cache_whitelist() { return entries(); }

const CacheWhitelistEntry* find_cache_whitelist_entry(std::string_view id) {
  for (const auto& entry : entries()) {
    // The pointer refers into the static array, so it stays valid for the rest of the program.
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace orvane
