#pragma once

// A deep-zoom location file (tests/deep/locations/*.txt): "key = value"
// lines for re, im, zoom, iterations and escape, '#' lines of comment.

#include <fstream>
#include <map>
#include <string>

namespace moravel::bench {

inline std::map<std::string, std::string> readLocation(const std::string &path)
{
    std::ifstream file(path);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find(" = ");
        if (!line.empty() && line[0] != '#' && equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 3);
    }
    return values;
}

} // namespace moravel::bench
