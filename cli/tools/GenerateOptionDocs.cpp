// Writes the files that are made from the option table at build time:
//   GenerateOptionDocs manual TEMPLATE.scd OUT.scd  the manual page's source with
//                                                   the line "@OPTION_LIST@" replaced
//                                                   by the option list, "@DEVICES@" by
//                                                   the devices command's entry and
//                                                   "@EXIT_STATUS@" by every command's
//                                                   exit statuses
//   GenerateOptionDocs completion OUT               the bash completion script
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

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
                                                             {"@EXIT_STATUS@\n", ManualExitStatus()}};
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
    std::cerr << "usage: GenerateOptionDocs manual TEMPLATE.scd OUT.scd | completion OUT\n";
    return 2;
}
