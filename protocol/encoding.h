// The encoding of data fields: control-character prefixing, eighth-bit
// prefixing and repeat counts. encode_data fills data fields from a source
// of byte blocks; decode_data hands the bytes of a received field to a sink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/params.h"

namespace tolvar {

// File data moves in records of this size.
inline constexpr size_t kRecordSize = 128;

// Bytes to encode, in blocks: a file gives its records (128 bytes each, the
// last one only as long as the bytes left), a name or text one block. A
// repeat run never reaches past the end of a block.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next block, valid until the next call; empty when the data is used up.
  virtual std::span<const uint8_t> next_block() = 0;
};

// One block held in memory (a file name, a letter, a command text). The
// bytes stay the caller's.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::span<const uint8_t> next_block() override {
    std::span<const uint8_t> b = bytes_;
    bytes_ = {};
    return b;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// Where decoded bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the byte could not be stored (a record could not be written).
  virtual bool put(uint8_t byte) = 0;
  // The bytes in order, false at the first that could not be stored.
  // decode_data hands its bytes over this way, a run at a time; a sink that
  // can take a run at once does so here.
  virtual bool put_all(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes)
      if (!put(b)) return false;
    return true;
  }
};

// The 128-byte area that the data of every packet but D is decoded into;
// bytes beyond 128 are dropped.
class AreaSink : public ByteSink {
 public:
  bool put(uint8_t byte) override {
    if (length_ < area_.size()) area_[length_++] = byte;
    return true;
  }
  bool put_all(std::span<const uint8_t> bytes) override;
  std::span<const uint8_t> bytes() const { return {area_.data(), length_}; }
  void clear() { length_ = 0; }

 private:
  std::array<uint8_t, kRecordSize> area_{};
  size_t length_ = 0;
};

// The sink of D packets: a 128-byte record buffer written out each time it
// fills. The file layer says how a record is written.
class RecordSink : public ByteSink {
 public:
  bool put(uint8_t byte) override;
  bool put_all(std::span<const uint8_t> bytes) override;
  // The bytes held that have not been written out yet.
  std::span<const uint8_t> held() const { return {record_.data(), count_}; }
  size_t free_count() const { return record_.size() - count_; }
  void reset() { count_ = 0; }

 protected:
  // Writes one full record; false when it could not be written.
  virtual bool write_record(std::span<const uint8_t, kRecordSize> record) = 0;

 private:
  std::array<uint8_t, kRecordSize> record_{};
  size_t count_ = 0;
};

// Whether the source has a byte at `position` of `block`, taking its next
// block when this one is used up; false (and `ended` set) once it has ended.
// The place in the source is the encoder's own.
bool source_has_byte(ByteSource& source, std::span<const uint8_t>& block, size_t& position,
                     bool& ended);

// Fills data fields from a source, one call per packet. It keeps its place
// in the source between calls, so a file is encoded packet after packet.
class Encoder {
 public:
  explicit Encoder(ByteSource& source) : source_(&source) {}

  struct Result {
    size_t length = 0;         // characters written to the field
    bool end_of_data = false;  // the source was used up and nothing was written
  };
  // Encodes bytes into `field` until the room of `limit` characters is used
  // up (the byte begun is finished, so the field may run up to 5 characters
  // past the limit) or the source ends. Nothing is written beyond the span:
  // a byte whose encoding would not fit is left for the next call.
  Result encode_data(const Prefixes& prefixes, int limit, std::span<uint8_t> field);

 private:
  // The next byte of the source, reading the next block when this one is
  // used up; false at the end of the data.
  bool have_byte();
  // The codes of all 256 bytes for these prefixes, made again only when
  // the prefixes change.
  void make_codes(const Prefixes& prefixes);

  ByteSource* source_;
  std::span<const uint8_t> block_;
  size_t position_ = 0;
  bool ended_ = false;
  bool have_codes_ = false;
  bool text_like_ = true;  // the last field was mostly bytes written as themselves
  Prefixes coded_;
  // Each byte encoded on its own (eighth-bit and control prefixing): up to
  // three characters in the order they are written (the low 32 bits, as
  // they lie in memory) and their count (above).
  std::array<uint64_t, 256> codes_;
};

// Decodes a received data field into the sink. False only when the sink
// failed. A field that ends inside a prefix sequence (a prefix or a repeat
// count with nothing after it) is malformed: that last, incomplete element
// is dropped and the bytes before it stand.
bool decode_data(std::span<const uint8_t> field, const Prefixes& prefixes, ByteSink& sink);

// The ways decode_data goes about it, named so that each can be held to the
// same rules on any machine. All give the same bytes.
namespace decode_ways {
// Eight characters at a time; any machine, any prefixes.
bool by_words(std::span<const uint8_t> field, const Prefixes& prefixes, ByteSink& sink);
// 32 characters at a time with the processor's vector instructions, where
// it has them and the prefixes in use are three different characters.
bool vectors_usable(const Prefixes& prefixes);
// Only where vectors_usable says so.
bool by_vectors(std::span<const uint8_t> field, const Prefixes& prefixes, ByteSink& sink);
// The same with the wider vector registers some processors have.
bool wide_vectors_usable(const Prefixes& prefixes);
bool by_wide_vectors(std::span<const uint8_t> field, const Prefixes& prefixes, ByteSink& sink);
}  // namespace decode_ways

// The number of characters encode_data aims for in one data field.
// `with_repeat` false leaves out the repeat term (as at program start).
int data_limit(const ExchangeParams& params, int check_in_use, bool with_repeat = true);

}  // namespace tolvar
