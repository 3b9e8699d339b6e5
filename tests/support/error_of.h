#pragma once
// The text of the exception an action throws, or "<no exception>".

#include <exception>
#include <functional>
#include <string>

namespace testsupport {

inline std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

}  // namespace testsupport
