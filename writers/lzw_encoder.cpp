#include "writers/lzw_encoder.h"

#include <bit>

LzwEncoder::LzwEncoder() { roots_.fill(-1); }

int LzwEncoder::child_of(int parent, unsigned char byte) const {
  for (int child = entries_[parent].first_child; child >= 0; child = entries_[child].next_sibling) {
    if (entries_[child].byte == byte) return child;
  }
  return -1;
}

int LzwEncoder::add_entry(unsigned char byte, int code) {
  entries_.push_back(Entry{code, -1, -1, byte});
  return static_cast<int>(entries_.size()) - 1;
}

int LzwEncoder::root_for(unsigned char byte) {
  if (roots_[byte] < 0) roots_[byte] = add_entry(byte, byte);
  return roots_[byte];
}

// Every code is as wide as the code the next new entry would get; with at
// most 7 bits pending before a byte is consumed, the two codes one byte can
// produce still fit the 32-bit buffer.
void LzwEncoder::put_code(int code) {
  const int width = std::bit_width(static_cast<unsigned>(next_code_));
  bit_buffer_ = (bit_buffer_ << width) | static_cast<uint32_t>(code);
  bit_count_ += width;
}

void LzwEncoder::reset_dictionary() {
  entries_.clear();
  roots_.fill(-1);
  next_code_ = kFirstFreeCode;
  current_match_ = -1;
}

size_t LzwEncoder::drain_whole_bytes(unsigned char* output, size_t output_capacity, size_t produced) {
  while (bit_count_ >= 8 && produced < output_capacity) {
    bit_count_ -= 8;
    output[produced++] = static_cast<unsigned char>(bit_buffer_ >> bit_count_);
    bit_buffer_ &= (uint32_t{1} << bit_count_) - 1;
  }
  return produced;
}

size_t LzwEncoder::compress(const unsigned char*& input, size_t& input_length, unsigned char* output,
                            size_t output_capacity) {
  size_t produced = 0;
  for (;;) {
    produced = drain_whole_bytes(output, output_capacity, produced);
    if (bit_count_ >= 8 || input_length == 0) return produced;
    const unsigned char byte = *input++;
    --input_length;

    if (current_match_ < 0) {
      put_code(kClearCode);
      current_match_ = root_for(byte);
      continue;
    }
    const int child = child_of(current_match_, byte);
    if (child >= 0) {
      current_match_ = child;
      continue;
    }
    put_code(entries_[current_match_].code);
    if (next_code_ < kDictionaryLimit) {
      const int entry = add_entry(byte, next_code_);
      entries_[entry].next_sibling = entries_[current_match_].first_child;
      entries_[current_match_].first_child = entry;
      ++next_code_;
    } else {
      ++next_code_;
      put_code(kClearCode);
      reset_dictionary();
    }
    current_match_ = root_for(byte);
  }
}

size_t LzwEncoder::finish(unsigned char* output, size_t output_capacity) {
  size_t produced = drain_whole_bytes(output, output_capacity, 0);
  if (bit_count_ >= 8) return produced;
  if (!finished_) {
    if (current_match_ >= 0) {
      put_code(entries_[current_match_].code);
      ++next_code_;
    } else {
      // Nothing was ever given: an empty but well-formed stream.
      put_code(kClearCode);
    }
    put_code(kEndOfDataCode);
    if (bit_count_ % 8 != 0) {
      const int padding = 8 - bit_count_ % 8;
      bit_buffer_ <<= padding;
      bit_count_ += padding;
    }
    finished_ = true;
  }
  return drain_whole_bytes(output, output_capacity, produced);
}
