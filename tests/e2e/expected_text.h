// Texts that msgfind writes the same way in every run, as the end-to-end
// tests expect them: the result file's header line and the abort report.
#pragma once

#include <string>
#include <vector>

namespace msgfind::e2e {

// The first line of every run's block in the result file: its separators
// are a comma and a space, unlike the rows'.
inline const std::string kResultHeader = "UID, Author, Date, Content, Attachments, Found in\n";

// An abort: "panic: " and the failure, an empty line, then the calls that
// were active, innermost first, each written as it is: process("a.csv").
inline std::string AbortReport(const std::string& failure, const std::vector<std::string>& calls) {
  std::string report = "panic: " + failure + "\n\n";
  for (const std::string& call : calls) report += call + "\n";
  return report;
}

// The abort of the search of a single export given with -i.
inline std::string ExportAbort(const std::string& failure, const std::string& path) {
  return AbortReport(failure, {"process(\"" + path + "\")", "SearchRun(\"" + path + "\")", "main()"});
}

}  // namespace msgfind::e2e
