// Reading the key list page after page: agreement between pages, the page cap and the total.
#include <gtest/gtest.h>

#include "base/app_error.h"
#include "zelk_api/remote_api_keys.h"

namespace orvane {
namespace {

// One key record whose key text ends in its id, so the last key an outcome reveals shows how far
// reading got, e.g. sk-250.
Json paged_key(int64_t id) {
  return {{"id", id}, {"key", "sk-" + std::to_string(id)}, {"name", "k"}, {"status", "active"}};
}

// A service holding `count` keys in pages of 100, reporting `total`; `tweak` may spoil one page.
struct PagedService {
  int64_t count;
  int64_t total;
  std::function<void(int64_t, Json&)> tweak = [](int64_t, Json&) {};
  std::vector<int64_t> asked;

  Json operator()(int64_t page) {
    asked.push_back(page);
    // Page count rounds up and never drops below one: 250 keys give (250+99)/100 = 3 pages, and an
    // empty account still reports one page.
    const int64_t pages = std::max<int64_t>(1, (count + 99) / 100);
    Json items = Json::array();
    // Page p holds ids (p-1)*100+1 through min(count, p*100), so page 3 of 250 keys is 201..250
    // and any page past the end is empty.
    for (int64_t id = (page - 1) * 100 + 1; id <= std::min(count, page * 100); ++id) items.push_back(paged_key(id));
    Json data = {{"items", items}, {"total", total}, {"page", page}, {"page_size", 100}, {"pages", pages}};
    // Runs after the consistent page is built, so a case can overwrite or erase any field of any
    // page.
    tweak(page, data);
    return data;
  }
};

std::string outcome(PagedService& service) {
  try {
    // std::ref makes the collector call this very service, so the page numbers it records stay
    // here for the request checks to read.
    const auto keys = collect_api_key_pages(std::ref(service));
    return std::to_string(keys.size()) + " keys, last " + std::string(keys.empty() ? "-" : keys.back().key.reveal());
  } catch (const AppError& e) {
    return e.display();
  }
}

TEST(ApiKeyPaging, Table) {
  struct Case {
    const char* name;
    PagedService service;
    const char* expected;
    size_t requests;
  };
  // The request counts show when each check fires: a total above the count fails only after all
  // three pages; a bad page echo fails on page one; a page count of 5000 is read to 1000 requests
  // before failing.
  Case cases[] = {
      {"three pages", {250, 250}, "250 keys, last sk-250", 3},
      {"total above the count", {250, 251}, "API Key 列表数量与分页元数据不一致", 3},
      {"negative total is not checked", {250, -1}, "250 keys, last sk-250", 3},
      {"empty account", {0, 0}, "0 keys, last -", 1},
      {"page number not echoed", {250, 250, [](int64_t p, Json& d) { if (p == 1) d["page"] = 2; }},
       "API Key 分页响应不一致，请升级客户端或打开网页检查", 1},
      {"page size below one", {250, 250, [](int64_t p, Json& d) { if (p == 2) d["page_size"] = 0; }},
       "API Key 分页响应不一致，请升级客户端或打开网页检查", 2},
      {"pages below one", {0, 0, [](int64_t, Json& d) { d["pages"] = 0; }},
       "API Key 分页响应不一致，请升级客户端或打开网页检查", 1},
      {"page cap", {0, 0, [](int64_t, Json& d) { d["pages"] = 5000; }}, "API Key 分页数量异常", 1000},
      {"a thousand pages are allowed", {0, 0, [](int64_t, Json& d) { d["pages"] = 1000; }}, "0 keys, last -", 1000},
      {"unreadable page", {1, 1, [](int64_t, Json& d) { d.erase("pages"); }}, "配置格式错误：missing field `pages`", 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.service), c.expected);
    EXPECT_EQ(c.service.asked.size(), c.requests);
    for (size_t i = 0; i < c.service.asked.size(); ++i) EXPECT_EQ(c.service.asked[i], static_cast<int64_t>(i + 1));
  }
}

}  // namespace
}  // namespace orvane
