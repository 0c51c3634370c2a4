// The export a.csv that several end-to-end suites search: a header record,
// a quoted comma, a quoted line break with doubled quotes, and a record of
// another user; and its result lines for user 7.
#pragma once

#include <string>

namespace msgfind::e2e {

inline const std::string kExportA =
    "AuthorID,Author,Date,Content,Attachments\n7,maple,d1,\"hi, all\",\n8,rin,d2,x,\n"
    "7,maple,d3,\"two\nlines \"\"quoted\"\"\",f.png\n";
inline const std::string kLinesA =
    "7,maple,d1,\"hi, all\",,a.csv\n7,maple,d3,\"two\nlines \"\"quoted\"\"\",f.png,a.csv\n";

}  // namespace msgfind::e2e
