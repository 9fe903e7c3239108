/*
 * Compresses a byte stream with LZW. The dictionary is a trie: each entry's children are found
 * through an open-addressing hash table keyed by generation, parent and byte. Starting over
 * therefore only bumps the generation and leaves the table as it is. Codes are packed into a
 * 32-bit buffer and drained most significant bit first. Bits that do not yet fill a whole byte
 * wait in the buffer between calls, until finish pads them.
 */
#include "writers/lzw_encoder.h"

#include <bit>

namespace {

size_t first_slot(uint64_t key) {
  // The top 13 bits of the 64-bit product pick one of the 8192 slots.
  return static_cast<size_t>((key * 0x9e3779b97f4a7c15u) >> 51);  // 13 bits: 8192 slots
}

}  // namespace

LzwEncoder::LzwEncoder() : children_(kChildSlots) { roots_.fill(-1); }

int LzwEncoder::child_of(int parent, unsigned char byte) const {
  const uint64_t key = child_key(parent, byte);
  // Linear probing stops at the first slot of another generation, which counts as empty. One
  // dictionary adds at most 3836 children (codes 258 to 4093) to 8192 slots, so such a slot is
  // always reached.
  for (size_t slot = first_slot(key);; slot = (slot + 1) & (kChildSlots - 1)) {
    const ChildSlot& at = children_[slot];
    if (at.key == key) return at.child;
    if (at.key >> 32 != generation_) return -1;
  }
}

void LzwEncoder::add_child(int parent, unsigned char byte, int child) {
  const uint64_t key = child_key(parent, byte);
  size_t slot = first_slot(key);
  while (children_[slot].key >> 32 == generation_) slot = (slot + 1) & (kChildSlots - 1);
  children_[slot] = ChildSlot{key, child};
}

int LzwEncoder::add_entry(int code) {
  entries_.push_back(Entry{code});
  return static_cast<int>(entries_.size()) - 1;
}

int LzwEncoder::root_for(unsigned char byte) {
  if (roots_[byte] < 0) roots_[byte] = add_entry(byte);
  return roots_[byte];
}

// Every code is as wide as the code the next new entry would get; with at
// most 7 bits pending before a byte is consumed, the two codes one byte can
// produce still fit the 32-bit buffer.
void LzwEncoder::put_code(int code) {
  // next_code_ 258 to 511 gives 9 bits, 512 gives 10, and 2048 to 4095 give 12.
  const int width = std::bit_width(static_cast<unsigned>(next_code_));
  bit_buffer_ = (bit_buffer_ << width) | static_cast<uint32_t>(code);
  bit_count_ += width;
}

void LzwEncoder::reset_dictionary() {
  entries_.clear();
  ++generation_;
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
      add_child(current_match_, byte, add_entry(next_code_));
      ++next_code_;
    } else {
      // No entry is added, but the count still advances, so the clear code goes out at the width
      // after one more entry: 4094 becomes 4095, still 12 bits.
      ++next_code_;
      put_code(kClearCode);
      reset_dictionary();
    }
    current_match_ = root_for(byte);
  }
}

size_t LzwEncoder::finish(unsigned char* output, size_t output_capacity) {
  size_t produced = drain_whole_bytes(output, output_capacity, 0);
  // Final codes are added only after fewer than 8 bits remain pending, so both of them fit the
  // 32-bit buffer.
  if (bit_count_ >= 8) return produced;
  if (!finished_) {
    if (current_match_ >= 0) {
      put_code(entries_[current_match_].code);
      // The count advances as after any emitted code, so if next_code_ was 511 the last code is 9
      // bits wide and the end-of-data code is 10.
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
