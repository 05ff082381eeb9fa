#pragma once

#include <cctype>
#include <string>

namespace rennox::testing {

// GoogleTest's name for a case of a table whose rows say `what` they are:
// the description with everything but letters and digits made "_".
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        std::string name = info.param.what;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    }
};

}  // namespace rennox::testing
