#pragma once

// An expert code check with a code of the test's choosing, compared exactly.

#include "window/form_services.h"

#include <string>

namespace rozovuv::test {

class FixedExpertCode final : public ExpertCodeCheck {
public:
    explicit FixedExpertCode(std::string code) : code_(std::move(code)) {}
    bool matches(std::string_view entered) const override { return entered == code_; }

private:
    std::string code_;
};

} // namespace rozovuv::test
