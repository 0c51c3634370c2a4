/*
 * Bounds the buffer and builds the suffix for PutRowsBlocks, and writes its quoted fields that
 * hold a CR.
 */
#include "search/rows/checked_rows.h"

namespace msgfind {

RowSuffix::RowSuffix(std::string_view found_in) : storage_(1, ',') {
  AppendResultField(storage_, found_in);
  storage_ += '\n';
  // Taken before the padding, so bytes() leaves the padding out.
  size_ = storage_.size();
  storage_.append(kRowPiece, '\0');
}

size_t RowsRoom(const CheckedRun& run, std::string_view suffix) {
  size_t room = kRowPiece;
  for (const RecordSpan& record : run.records) room += record.size + suffix.size();
  return room;
}

char* checked_rows_detail::PutQuotedLfOnly(char* to, std::string_view bytes) {
  *to++ = '"';
  // Inner quotes are still doubled from the record, so none are added.
  to = PutLfOnly(to, bytes);
  *to++ = '"';
  return to;
}

}  // namespace msgfind
