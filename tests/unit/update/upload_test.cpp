/*
 * Uploads an update into a temporary folder: a begin call ties a slot to a new empty file, then
 * chunk calls decode base64, append the bytes and return the running count. The slot carries the
 * state between calls, so a chunk needs an earlier begin on the same slot. Progress events are
 * kept in the fixture as JSON text, so one comparison covers their number, order and member order.
 * The percentage, payload and folder name are checked without a slot.
 */
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using update_test::read_file;

class Upload : public update_test::Sandbox {
 protected:
  std::vector<std::string> m_events;
  // The callback holds a pointer to the fixture, so it must not be called after the test object is
  // gone.
  update::EmitProgress emit() {
    return [this](const nlohmann::ordered_json& j) { m_events.push_back(j.dump()); };
  }
};

TEST_F(Upload, BeginChunksAndProgress) {
  // Missing parents of the folder are made too.
  ::setenv("TMPDIR", (m_root + "/a/b").c_str(), 1);
  update::UpdateSlot slot;
  auto path = update::update_begin(slot, "../x/Setup.exe", 8);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path->get<std::string>(), m_root + "/a/b/zelto-update/Setup.exe");
  EXPECT_EQ(read_file(m_root + "/a/b/zelto-update/Setup.exe"), "");

  auto r = update::update_chunk(slot, "QQ==", emit());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), "1");
  r = update::update_chunk(slot, "", emit());  // nothing appended, event all the same
  EXPECT_EQ(r->dump(), "1");
  // Seven more bytes, "BCDEFGH", take the count from 1 to 8: the result is the running total, not
  // the size of the chunk.
  r = update::update_chunk(slot, "QkNERUZHSA==", emit());
  EXPECT_EQ(r->dump(), "8");
  r = update::update_chunk(slot, "SQ", emit());  // past the announced total
  EXPECT_EQ(r->dump(), "9");
  EXPECT_EQ(read_file(path->get<std::string>()), "ABCDEFGHI");
  EXPECT_EQ(m_events, (std::vector<std::string>{
                          R"({"received":1,"total":8,"percent":13})",
                          R"({"received":1,"total":8,"percent":13})",
                          R"({"received":8,"total":8,"percent":100})",
                          R"({"received":9,"total":8,"percent":100})",
                      }));
}

TEST_F(Upload, FailedChunksSendNoEvent) {
  update::UpdateSlot slot;
  EXPECT_EQ(update::update_chunk(slot, "QUJD", emit()).error(), "no download in progress");
  ASSERT_TRUE(update::update_begin(slot, "a.deb", std::nullopt).ok());
  // The rejected chunk leaves the slot usable and its count at 0, so the good chunk after it
  // answers 3 and sends the only event.
  EXPECT_EQ(update::update_chunk(slot, "QU\vJD", emit()).error(), "bad base64");
  EXPECT_EQ(update::update_chunk(slot, "QUJD", emit())->dump(), "3");
  EXPECT_EQ(m_events, (std::vector<std::string>{R"({"received":3,"total":0,"percent":-1})"}));
}

TEST_F(Upload, ProgressEmitFailureIsIgnored) {
  update::UpdateSlot slot;
  update::update_begin(slot, "a.deb", 0);
  auto r = update::update_chunk(slot, "QUJD", [](const nlohmann::ordered_json&) { throw std::runtime_error("gone"); });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->dump(), "3");
}

TEST_F(Upload, PoisonedSlotAnswersStatePoisoned) {
  update::UpdateSlot slot;
  ASSERT_TRUE(update::update_begin(slot, "a.deb", 0).ok());
  try {
    // The guard is destroyed while the exception unwinds the block, and that is what poisons the
    // slot for the three calls below.
    auto g = slot.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {}
  EXPECT_EQ(update::update_begin(slot, "a.deb", 0).error(), "state poisoned");
  EXPECT_EQ(update::update_chunk(slot, "QUJD", nullptr).error(), "state poisoned");
  EXPECT_EQ(update::update_install(slot, [] {}).error(), "state poisoned");
}

TEST(ProgressPercent, Table) {
  struct {
    uint64_t written, total;
    int32_t want;
  } cases[] = {
      {0, 0, -1},      {5, 0, -1}, {0, 8, 0},   {1, 8, 13},  // 12.5 rounds up
      {199, 200, 100},                                       // 99.5 rounds up
      {1, 200, 1},                                           // 0.5 rounds away from zero
      {1, 3, 33},      {2, 3, 67}, {8, 8, 100}, {250, 200, 100}, {UINT64_MAX, 1, 100},
  };
  // An unknown total (0) gives -1 and the rest stays within 0 to 100. The UINT64_MAX row fails if
  // written is multiplied by 100 in 64 bits.
  for (const auto& c : cases)
    EXPECT_EQ(update::progress_percent(c.written, c.total), c.want) << c.written << "/" << c.total;
}

TEST(ProgressPayload, MembersInDeclaredOrder) {
  EXPECT_EQ(update::progress_payload(1, 8).dump(), R"({"received":1,"total":8,"percent":13})");
  EXPECT_EQ(update::progress_payload(3, 0).dump(), R"({"received":3,"total":0,"percent":-1})");
}

TEST(UpdateFolder, BelowTheTemporaryRoot) {
  ::unsetenv("TMPDIR");
  EXPECT_EQ(update::update_folder(), "/tmp/zelto-update");
  ::setenv("TMPDIR", "/var/x/", 1);
  EXPECT_EQ(update::update_folder(), "/var/x/zelto-update");
  ::unsetenv("TMPDIR");
}

}  // namespace
