#pragma once
#include <stdexcept>
#include <string>

namespace privacy {

// A failure of the popup language: caught only at the parser's two catch points and at the
// entry points (parse, a press, the tick pass, the main buttons).
class PopupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace privacy
