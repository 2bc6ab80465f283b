/*
 * Drives a download slot through begin, chunk and cancel, and checks which folder downloads go to.
 * Cancelling deletes the file and resets the slot, after which chunks are refused; an exception
 * thrown while the slot is locked makes later calls answer an error.
 */
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "catalogue/catalogue.h"
#include "fixture.h"

namespace {

class CatalogueDownload : public catalogue_test::Sandbox {};

TEST_F(CatalogueDownload, CancelDeletesTheFile) {
  catalogue::CatalogueSlot slot;
  EXPECT_EQ(catalogue::tolvan_cancel(slot)->dump(), "null");  // nothing to cancel
  auto path = catalogue::tolvan_begin(slot, "x.deb", 9)->get<std::string>();
  // Four base64 characters without padding carry three bytes, hence the answer 3.
  EXPECT_EQ(catalogue::tolvan_chunk(slot, "QUJD")->dump(), "3");
  EXPECT_EQ(catalogue::tolvan_cancel(slot)->dump(), "null");
  EXPECT_EQ(::access(path.c_str(), F_OK), -1);
  auto st = slot.lock()->state();
  EXPECT_FALSE(st.path);
  EXPECT_EQ(st.total, 0u);
  EXPECT_EQ(st.written, 0u);
  EXPECT_EQ(catalogue::tolvan_chunk(slot, "QUJD").error(), "no download in progress");
}

TEST_F(CatalogueDownload, ChunkAfterCancelOnAnotherThread) {
  catalogue::CatalogueSlot slot;
  catalogue::tolvan_begin(slot, "x.deb", 0);
  // The join completes the cancel before the chunk is sent, so the outcome does not depend on
  // timing.
  std::thread([&] { catalogue::tolvan_cancel(slot); }).join();
  EXPECT_EQ(catalogue::tolvan_chunk(slot, "QUJD").error(), "no download in progress");
}

TEST_F(CatalogueDownload, PoisonedSlotAnswersStatePoisoned) {
  catalogue::CatalogueSlot slot;
  try {
    // The guard is destroyed while the exception unwinds, and that is what poisons the slot.
    auto g = slot.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {}
  EXPECT_EQ(catalogue::tolvan_chunk(slot, "QUJD").error(), "state poisoned");
  EXPECT_EQ(catalogue::tolvan_cancel(slot).error(), "state poisoned");
  // A holder that returns normally does not poison.
  catalogue::CatalogueSlot fine;
  { auto g = fine.lock(); }
  EXPECT_TRUE(catalogue::tolvan_cancel(fine).ok());
}

TEST(CatalogueFolder, BelowTheTemporaryRoot) {
  ::unsetenv("TMPDIR");
  EXPECT_EQ(catalogue::tolvan_folder(), "/tmp/zelto-tolvan");
  ::setenv("TMPDIR", "/var/x/", 1);
  // The slash at the end of TMPDIR is not doubled.
  EXPECT_EQ(catalogue::tolvan_folder(), "/var/x/zelto-tolvan");
  ::unsetenv("TMPDIR");
}

}  // namespace
