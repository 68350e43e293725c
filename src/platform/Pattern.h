#pragma once
#include <string_view>

namespace gate {

// DOS-style wildcard match ("*" any run, "?" one character), ASCII letters
// compared without regard to case, as DOS matches names.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// Splits "dir\*.MSG" into "dir\" and "*.MSG"; the directory part keeps its
// separator and is empty when the pattern has none.
void SplitPattern(std::string_view pattern, std::string_view* dir, std::string_view* mask);

// Whether a path in the gate's form counts from the current folder: it
// begins with no separator ("\", or "/" as a POSIX path may) and no drive.
bool IsRelativePath(std::string_view path);

}  // namespace gate
