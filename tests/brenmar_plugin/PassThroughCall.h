#pragma once
// A pass-through call document as the core builds it: the method, NumberOfArgs (the number of
// arguments unless `count` is given) and Arg1 to ArgN.

#include <climits>
#include <string>
#include <vector>

namespace pellix::test::brenmar {

constexpr int AllArgs = INT_MIN;

inline std::string PassThroughCall(const std::string& method, const std::vector<std::string>& args, int count = AllArgs) {
    std::string xml = "<PassThroughCall><Method>" + method + "</Method><NumberOfArgs>" +
                      std::to_string(count == AllArgs ? static_cast<int>(args.size()) : count) + "</NumberOfArgs>";
    for (size_t i = 0; i < args.size(); ++i)
        xml += "<Arg" + std::to_string(i + 1) + ">" + args[i] + "</Arg" + std::to_string(i + 1) + ">";
    return xml + "</PassThroughCall>";
}

} // namespace pellix::test::brenmar
