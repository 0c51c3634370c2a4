#include "search/checked_record.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace msgfind {
namespace {

// Whether `bytes` holds a comma, a CR or a LF: one of the bytes that make a
// quoted field keep its quotes in the result line.
bool HoldsCommaOrLineEnd(std::string_view bytes) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; i < bytes.size(); ++i) {
    if (bytes[i] == ',' || bytes[i] == '\r' || bytes[i] == '\n') return true;
  }
  return false;
}

// Appends `bytes` with every CRLF made LF.
void AppendLfOnly(std::string& out, std::string_view bytes) {
  for (size_t cr; (cr = bytes.find('\r')) != std::string_view::npos; bytes.remove_prefix(cr + 1)) {
    out.append(bytes.substr(0, cr));
    if (cr + 1 == bytes.size() || bytes[cr + 1] != '\n') out += '\r';  // a lone CR is data
  }
  out.append(bytes);
}

// A field in its result form: as it is unless it holds a comma, a quote, a
// CR or a LF; then in quotes with its quotes doubled, which for a quoted
// field are its bytes between the quotes with CRLF made LF.
void AppendRawField(std::string& out, const RawField& field) {
  if (!field.quoted || (!field.doubled_quote && !HoldsCommaOrLineEnd(field.bytes))) {
    out.append(field.bytes);
    return;
  }
  out += '"';
  AppendLfOnly(out, field.bytes);
  out += '"';
}

}  // namespace

CheckedFields::CheckedFields(std::string_view record) : at_(record.data()), end_(record.data() + record.size()) {
  // The line end lies outside quotes: a LF, and a CR before it.
  if (end_ > at_ && end_[-1] == '\n') --end_;
  if (end_ > at_ && end_[-1] == '\r') --end_;
}

bool CheckedFields::Next(RawField& field) {
  if (done_) return false;
  const char* stop;
  if (at_ < end_ && *at_ == '"') {
    field.quoted = true;
    field.doubled_quote = false;
    const char* q = at_ + 1;
    for (;;) {
      q = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end_ - q)));
      if (q + 1 < end_ && q[1] == '"') {
        field.doubled_quote = true;
        q += 2;
        continue;
      }
      break;
    }
    field.bytes = std::string_view(at_ + 1, static_cast<size_t>(q - at_ - 1));
    stop = q + 1;
  } else {
    field.quoted = false;
    field.doubled_quote = false;
    const void* comma = std::memchr(at_, ',', static_cast<size_t>(end_ - at_));
    stop = comma != nullptr ? static_cast<const char*>(comma) : end_;
    field.bytes = std::string_view(at_, static_cast<size_t>(stop - at_));
  }
  if (stop >= end_) {
    done_ = true;
  } else {
    at_ = stop + 1;  // past the comma
  }
  return true;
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

void AppendCheckedRow(std::string& out, std::string_view record, std::string_view found_in_field) {
  CheckedFields fields(record);
  RawField field;
  for (int i = 0; i < 5 && fields.Next(field); ++i) {
    AppendRawField(out, field);
    out += ',';
  }
  out.append(found_in_field);
}

}  // namespace msgfind
