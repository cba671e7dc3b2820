#include "switching/verified_write.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "provider_adapter/adapter_files.h"
#include "support/switching_fixture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::read_file;
using testing::write_file;

// The proof of another tool's lock does not let a write touch this tool's files: refused before the
// file is even compared.
TEST(VerifiedWrite, AnotherToolsLockIsRefusedBeforeAnyWrite) {
  testing::SwitchingFixture f;
  write_file(f.codex_config(), "model = \"a\"\n");
  const auto adapter = f.ctx.tools.make_adapter(Provider::Codex);
  PreparedConfig prepared;
  prepared.provider = Provider::Codex;
  prepared.files.push_back(make_prepared_file(f.codex_config(), "model = \"b\"\n", file_fingerprint(f.codex_config())));
  f.ops.renames.clear();

  EXPECT_THROW(write_and_verify_configs(f.locks.of(Provider::Claude).hold(), *adapter, prepared, f.home, f.ops),
               std::logic_error);
  EXPECT_EQ(read_file(f.codex_config()), "model = \"a\"\n");
  EXPECT_TRUE(f.ops.renames.empty());
}

}  // namespace
}  // namespace orvane
