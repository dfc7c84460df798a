// The file layer as the encoder and the decoder see it: the file being
// sent as a source of 128-byte records, the file being received as the
// record sink that decode_data fills.
#pragma once

#include "files/transfer_files.h"
#include "protocol/encoding.h"

namespace tolvar {

class FileRecordSource : public ByteSource {
 public:
  explicit FileRecordSource(TransferFiles& files) : files_(files) {}
  std::span<const uint8_t> next_block() override {
    std::span<const uint8_t> record;
    if (files_.read_record(record) == TransferFiles::Read::kError) failed_ = true;
    return record;
  }
  // A record could not be read: the data ended early.
  bool failed() const { return failed_; }

 private:
  TransferFiles& files_;
  bool failed_ = false;
};

class FileRecordSink : public RecordSink {
 public:
  explicit FileRecordSink(TransferFiles& files) : files_(files) {}

 protected:
  bool write_record(std::span<const uint8_t, kRecordSize> record) override {
    return files_.write_record(record);
  }

 private:
  TransferFiles& files_;
};

}  // namespace tolvar
