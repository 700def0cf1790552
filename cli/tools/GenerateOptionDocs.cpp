// Writes the files that are made from the option table at build time:
//   GenerateOptionDocs manual TEMPLATE.scd OUT.scd  the manual page's source with
//                                                   the line "@OPTION_LIST@" replaced
//                                                   by the option list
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
        const std::string marker = "@OPTION_LIST@\n";
        const size_t at = page.find(marker);
        if (!in || at == std::string::npos) {
            std::cerr << "GenerateOptionDocs: no line " << marker << " in " << argv[2] << "\n";
            return 1;
        }
        return Write(argv[3], page.replace(at, marker.size(), ManualOptions()));
    }
    std::cerr << "usage: GenerateOptionDocs manual TEMPLATE.scd OUT.scd | completion OUT\n";
    return 2;
}
