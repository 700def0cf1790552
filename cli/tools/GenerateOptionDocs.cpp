// Writes the files that are made from the option table at build time:
//   GenerateOptionDocs manual TEMPLATE.scd OUT.scd  the manual page's source with
//                                                   the line "@OPTION_LIST@" replaced
//                                                   by the option list, "@DEVICES@" by
//                                                   the devices command's entry and
//                                                   "@EXIT_STATUS@" by every command's
//                                                   exit statuses and "@PARAMETER_KEYS@" by
//                                                   the parameter files' keys (session/GenKeys.cpp)
//   GenerateOptionDocs completion OUT               the bash completion script
//   GenerateOptionDocs keys FILE.md                 the table of the keys in FILE.md
//                                                   (docs/parameter-files.md), replaced in
//                                                   place between its two marker lines
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "GenKeys.h"
#include "OptionTable.h"

namespace {
int Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "GenerateOptionDocs: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "completion" && argc == 3) return Write(argv[2], BashCompletion());
    if (what == "manual" && argc == 4) {
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string page = text.str();
        // Each marker line, replaced by the text made from the table.
        const std::pair<std::string, std::string> parts[] = {{"@OPTION_LIST@\n", ManualOptions()},
                                                             {"@DEVICES@\n", ManualCommand(TCommandId::Devices)},
                                                             {"@EXIT_STATUS@\n", ManualExitStatus()},
                                                             {"@PARAMETER_KEYS@\n", ManualParameterKeys()}};
        for (const auto& [marker, replacement] : parts) {
            const size_t at = page.find(marker);
            if (!in || at == std::string::npos) {
                std::cerr << "GenerateOptionDocs: no line " << marker << " in " << argv[2] << "\n";
                return 1;
            }
            page.replace(at, marker.size(), replacement);
        }
        return Write(argv[3], page);
    }
    if (what == "keys" && argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string doc = text.str();
        const std::string begin = std::string(KeyTableBegin) + "\n", end = std::string(KeyTableEnd) + "\n";
        const size_t from = doc.find(begin), to = doc.find(end);
        if (!in || from == std::string::npos || to == std::string::npos || to < from) {
            std::cerr << "GenerateOptionDocs: no lines " << KeyTableBegin << " ... " << KeyTableEnd << " in " << argv[2]
                      << "\n";
            return 1;
        }
        doc.replace(from + begin.size(), to - from - begin.size(), MarkdownParameterKeys());
        return Write(argv[2], doc);
    }
    std::cerr << "usage: GenerateOptionDocs manual TEMPLATE.scd OUT.scd | completion OUT | keys FILE.md\n";
    return 2;
}
