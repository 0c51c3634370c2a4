#include "search/checked_record.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "search/block_classify.h"
#include "search/block_masks.h"

namespace msgfind {
namespace {

// AVX2 where the CPU has it, else the baseline classifier of the build's
// target.
#if defined(__x86_64__)
using Baseline = block_classify::Sse2;
#else
using Baseline = block_classify::Scalar;
#endif

// `needs_quotes` and `holds_cr` as TakeApart finds them.
RawField MakeField(const char* record, size_t begin, size_t end, bool needs_quotes, bool holds_cr) {
  if (begin == end || record[begin] != '"') return {std::string_view(record + begin, end - begin), false, false, false};
  return {std::string_view(record + begin + 1, end - begin - 2), true, needs_quotes, holds_cr};
}

// Appends `bytes` with every CRLF made LF.
void AppendLfOnly(std::string& out, std::string_view bytes) {
  for (size_t cr; (cr = bytes.find('\r')) != std::string_view::npos; bytes.remove_prefix(cr + 1)) {
    out.append(bytes.substr(0, cr));
    if (cr + 1 == bytes.size() || bytes[cr + 1] != '\n') out += '\r';  // a lone CR is data
  }
  out.append(bytes);
}

template <class Blocks>
inline size_t TakeApartWith(std::string_view record, RawField* fields, size_t max_fields) {
  const char* const p = record.data();
  // The line end lies outside quotes: a LF, and a CR before it.
  size_t end = record.size();
  if (end > 0 && p[end - 1] == '\n') --end;
  if (end > 0 && p[end - 1] == '\r') --end;

  size_t count = 0;
  size_t begin = 0;           // where the field being taken apart begins
  uint64_t needs = 0;         // the field so far: a doubled quote, or a comma, CR or LF inside quotes
  uint64_t crs = 0;           // the field so far: a CR inside quotes
  uint64_t quoted_carry = 0;  // a record starts outside quotes
  uint64_t quote_carry = 0;   // the block before ended in a quote
  for (size_t base = 0; base < end; base += 64) {
    const BlockMasks m = Blocks::Classify(p + base, quoted_carry);
    const uint64_t valid = end - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (end - base)) - 1;
    // A doubled quote is an opening quote right after a quote.
    const uint64_t after_quote = (m.quote << 1) | quote_carry;
    quote_carry = m.quote >> 63;
    const uint64_t special = (((m.comma | m.cr | m.lf) | (m.quote & after_quote)) & m.quoted) & valid;
    const uint64_t cr_inside = m.cr & m.quoted & valid;
    uint64_t rest = valid;  // the bits of the block no field has been given yet
    for (uint64_t commas = m.comma & ~m.quoted & valid; commas != 0; commas &= commas - 1) {
      const uint64_t through = rest & (commas ^ (commas - 1));  // on to the lowest comma, included
      const size_t comma = base + static_cast<size_t>(std::countr_zero(commas));
      fields[count++] =
          MakeField(p, begin, comma, (needs | (special & through)) != 0, (crs | (cr_inside & through)) != 0);
      if (count == max_fields) return count;
      begin = comma + 1;
      needs = crs = 0;
      rest &= ~through;
    }
    needs |= special & rest;
    crs |= cr_inside & rest;
  }
  if (count < max_fields) fields[count++] = MakeField(p, begin, end, needs != 0, crs != 0);
  return count;
}

}  // namespace

[[gnu::flatten]] size_t TakeApartBaseline(std::string_view record, RawField* fields, size_t max_fields) {
  return TakeApartWith<Baseline>(record, fields, max_fields);
}

#if defined(__x86_64__)
__attribute__((target(MSGFIND_AVX2_TARGET), flatten)) size_t TakeApartAvx2(std::string_view record, RawField* fields,
                                                                           size_t max_fields) {
  return TakeApartWith<block_classify::Avx2>(record, fields, max_fields);
}
#endif

size_t TakeApart(std::string_view record, RawField* fields, size_t max_fields) {
#if defined(__x86_64__)
  static const bool avx2 = PathSupported(ScanPath::Avx2);  // asked once, after start-up
  if (avx2) return TakeApartAvx2(record, fields, max_fields);
#endif
  return TakeApartBaseline(record, fields, max_fields);
}

std::string FieldValue(const RawField& field) {
  if (!field.quoted) return std::string(field.bytes);
  std::string lf_only;
  AppendLfOnly(lf_only, field.bytes);
  std::string value;
  for (size_t i = 0; i < lf_only.size(); ++i) {
    value += lf_only[i];
    if (lf_only[i] == '"') ++i;  // "" stands for one
  }
  return value;
}

bool FirstFieldEquals(std::string_view record, std::string_view wanted) {
  const size_t k = wanted.size();
  if (!record.empty() && record[0] == '"') {
    // The closing quote right after the wanted bytes, and not the first of a pair.
    return record.size() > k + 2 && std::memcmp(record.data() + 1, wanted.data(), k) == 0 && record[k + 1] == '"' &&
           record[k + 2] != '"';
  }
  // An unquoted field ends at a comma or the line end, and never holds a comma.
  if (record.size() <= k || std::memcmp(record.data(), wanted.data(), k) != 0) return false;
  const char after = record[k];
  return (after == ',' || after == '\n' || after == '\r') && wanted.find(',') == std::string_view::npos;
}

char* PutCheckedRow(char* to, std::string_view record, std::string_view found_in_field) {
  RawField fields[5];
  const size_t count = TakeApart(record, fields, 5);
  // A field's bytes lie in the record, which is readable 63 bytes past its
  // end: they are copied whole 32-byte pieces at a time, into the slack.
  const auto put = [&to](const char* from, size_t n) {
    for (size_t i = 0; i < n; i += 32) {
      std::memcpy(to + i, from + i, 16);
      std::memcpy(to + i + 16, from + i + 16, 16);
    }
    to += n;
  };
  for (size_t i = 0; i < count; ++i) {
    const RawField& field = fields[i];
    if (!field.needs_quotes) {
      put(field.bytes.data(), field.bytes.size());
    } else if (!field.holds_cr) {
      put(field.bytes.data() - 1, field.bytes.size() + 2);  // the quoted bytes as they stand
    } else {
      std::string lf_only = "\"";
      AppendLfOnly(lf_only, field.bytes);
      lf_only += '"';
      std::memcpy(to, lf_only.data(), lf_only.size());
      to += lf_only.size();
    }
    *to++ = ',';
  }
  std::memcpy(to, found_in_field.data(), found_in_field.size());
  return to + found_in_field.size();
}

void AppendCheckedRow(std::string& out, std::string_view record, std::string_view found_in_field) {
  const size_t start = out.size();
  out.resize(start + CheckedRowRoom(record, found_in_field));
  char* const end = PutCheckedRow(out.data() + start, record, found_in_field);
  out.resize(static_cast<size_t>(end - out.data()));
}

}  // namespace msgfind
