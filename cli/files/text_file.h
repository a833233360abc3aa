// Short outputs written whole: the response's CSV and SVG, the demo's files.
#ifndef TRIEQ_CLI_TEXT_FILE_H
#define TRIEQ_CLI_TEXT_FILE_H

#include <string>

namespace trieq_cli {

// Writes `text` to `path` through a temporary file beside it, put in place
// only once the whole text is written (files/publish.h); "-" is standard
// output. Without `replace`, a file that exists by then is left alone. A
// signal meanwhile is held back until the temporary file is gone. Throws
// RunError.
void WriteTextFile(const std::string& path, const std::string& text, bool replace);

}  // namespace trieq_cli

#endif
