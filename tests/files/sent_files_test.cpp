// The files SEND sends: the search, the records, and a file that changes
// or is very large.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/files/transfer_files_fixture.h"

namespace tolvar {
namespace {

using namespace transfer_files_testing;

TEST(SentFile, WildcardOrderAndControlZStopsTheSearch) {
  Fixture f;
  for (std::string n : {"c.txt", "A.TXT", "b.Txt", "skip.doc", "toolongname.txt"})
    f.dir.write(n, n);
  FileControlBlock spec = fcb_of("X.TXT");
  spec.name = *name83_of("X.TXT");
  std::fill(spec.name.begin(), spec.name.begin() + 8, '?');
  ASSERT_TRUE(f.tf.start_search(spec, true));
  std::vector<std::string> order{text_of_name83(f.tf.current().name)};
  ASSERT_TRUE(f.tf.open_for_sending());
  while (f.tf.next_file(0)) order.push_back(text_of_name83(f.tf.current().name));
  // A name longer than 8.3 is found too, in the place of its 8.3 form.
  EXPECT_EQ(order, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "TOOLONGN.TXT"}));
  EXPECT_FALSE(f.tf.wildcard());

  ASSERT_TRUE(f.tf.start_search(spec, true));
  EXPECT_FALSE(f.tf.next_file('Z'));

  EXPECT_FALSE(f.tf.start_search(fcb_of("NONE.TXT"), false));
}

TEST(SentFile, RecordsAndCounters) {
  for (size_t size : {0, 1, 127, 128, 129, 300, 100000}) {
    SCOPED_TRACE(size);
    Fixture f;
    std::string content;
    for (size_t i = 0; i < size; ++i) content += static_cast<char>(i % 251);
    f.dir.write("DATA.BIN", content);
    ASSERT_TRUE(f.tf.start_search(fcb_of("data.bin"), false));
    ASSERT_TRUE(f.tf.open_for_sending());
    EXPECT_EQ(f.tf.percent_divisor(), size / 100);
    std::string got;
    std::span<const uint8_t> rec;
    size_t records = 0;
    while (f.tf.read_record(rec) == TransferFiles::Read::kRecord) {
      EXPECT_LE(rec.size(), 128u);
      got.append(reinterpret_cast<const char*>(rec.data()), rec.size());
      ++records;
    }
    EXPECT_EQ(got, content);
    EXPECT_EQ(records, (size + 127) / 128);
    // Whole records are counted, the last one is not.
    EXPECT_EQ(f.tf.bytes_transferred(), size == 0 ? 0 : (size - 1) / 128 * 128);
  }
  Fixture f;
  f.dir.write("DATA.BIN", std::string(100000, 'd'));
  ASSERT_TRUE(f.tf.start_search(fcb_of("data.bin"), false));
  ASSERT_TRUE(f.tf.open_for_sending());
  std::span<const uint8_t> rec;
  f.tf.read_record(rec);
  EXPECT_EQ(f.display.calls().back(), "bytes 128 1000");
}

// A file that changes while it is sent is reported and the transfer
// stops: no byte read ahead before a change is handed out past the file's
// end, and a file that ends up other than it was is never sent as if whole.
TEST(SentFile, AFileThatChangesWhileItIsSentIsReported) {
  struct Case {
    const char* what;
    size_t size;
    std::function<void(const fs::path&)> change;  // after two records
    const char* how;                              // nullptr: unchanged
    size_t handed_out;                            // bytes read before the end
  };
  auto pattern = [](size_t n, char salt) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(i % 251 + salt);
    return s;
  };
  const Case cases[] = {
      {"unchanged", 95000, [](const fs::path&) {}, nullptr, 95000},
      {"shrinks", 95000, [](const fs::path& p) { fs::resize_file(p, 1000); }, "it shrank", 896},
      {"shrinks to nothing", 95000, [](const fs::path& p) { fs::resize_file(p, 0); }, "it shrank",
       256},
      {"grows", 1000,
       [](const fs::path& p) { std::ofstream(p, std::ios::app | std::ios::binary) << "more"; },
       "it grew", 1000},
      {"replaced", 1000,
       [&](const fs::path& p) {
         std::ofstream(p.string() + ".new", std::ios::binary) << pattern(1000, 1);
         fs::rename(p.string() + ".new", p);
       },
       "it was replaced or removed", 1000},
      {"removed", 1000, [](const fs::path& p) { fs::remove(p); }, "it was replaced or removed",
       1000},
      {"written to", 1000,
       [](const fs::path& p) {
         std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "X";
         fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(2));
       },
       "it was written to", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const std::string content = pattern(c.size, 0);
    fs::path path = f.dir.write("DATA.BIN", content);
    ASSERT_TRUE(f.tf.start_search(fcb_of("data.bin"), false));
    ASSERT_TRUE(f.tf.open_for_sending());
    std::string got;
    std::span<const uint8_t> rec;
    TransferFiles::Read r;
    while ((r = f.tf.read_record(rec)) == TransferFiles::Read::kRecord) {
      got.append(reinterpret_cast<const char*>(rec.data()), rec.size());
      if (got.size() == 256) c.change(path);
    }
    EXPECT_EQ(got, content.substr(0, c.handed_out));
    if (c.how == nullptr) {
      EXPECT_EQ(r, TransferFiles::Read::kEnd);
      EXPECT_TRUE(f.display.calls_of("warning").empty());
      EXPECT_TRUE(f.display.calls_of("error").empty());
      continue;
    }
    EXPECT_EQ(r, TransferFiles::Read::kError);
    const std::string what = std::string("File changed while it was sent: ") + c.how;
    EXPECT_EQ(f.tf.error_text(), "?" + what);
    EXPECT_EQ(f.tf.error_packet(), "Tolvar-MS: " + what);
    EXPECT_EQ(f.display.calls_of("warning"),
              std::vector<std::string>{"warning File changed while it was sent"});
    EXPECT_EQ(f.display.calls_of("error"), std::vector<std::string>{"error ?" + what});
  }
}

// A file of 4 GiB or more goes whole, its counters and display figures
// past 32 bits (a file made up by the test file layer: no disk is used).
TEST(SentFile, AFileOfFourGibibytesAndMoreIsSentWhole) {
  struct LastBytes : RecordingTransferDisplay {
    void update_bytes(uint64_t bytes, uint64_t divisor) override {
      last_bytes = bytes;
      last_divisor = divisor;
    }
    uint64_t last_bytes = 0, last_divisor = 0;
  };
  TempDir dir;
  Drives drives{dir.str()};
  TestFileSystem files{drives};
  Settings settings;
  LastBytes display;
  TestConsole console;
  TransferFiles tf{files, settings, display, console, 2};
  constexpr uint64_t kSize = (uint64_t{1} << 32) + 300;
  files.make_up_file(dir.write("BIG.BIN", "").string(), kSize);
  ASSERT_TRUE(tf.start_search(fcb_of("big.bin"), false));
  ASSERT_TRUE(tf.open_for_sending());
  EXPECT_EQ(tf.bytes_remaining(), kSize);
  EXPECT_EQ(tf.percent_divisor(), kSize / 100);
  uint64_t sent = 0, records = 0;
  bool in_order = true;
  std::span<const uint8_t> rec;
  while (tf.read_record(rec) == TransferFiles::Read::kRecord) {
    // The first byte of each record stands for its place in the file.
    in_order =
        in_order && rec[0] == static_cast<uint8_t>(records % 251) && rec[rec.size() - 1] == rec[0];
    sent += rec.size();
    ++records;
  }
  EXPECT_TRUE(in_order);
  EXPECT_EQ(sent, kSize);
  EXPECT_EQ(records, (kSize + 127) / 128);
  EXPECT_EQ(display.last_bytes, kSize / 128 * 128);
  EXPECT_EQ(display.last_divisor, kSize / 100);
  EXPECT_EQ(tf.bytes_transferred(), kSize / 128 * 128);
}

}  // namespace
}  // namespace tolvar
