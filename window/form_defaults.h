#pragma once

// Stand-ins for the shell's services when there are none: settings that start at the defaults and
// live only as long as the process (screenshots, tests), and an expert code check with no code
// provisioned, which unlocks nothing.

#include "window/form_services.h"

namespace rozovuv {

class TransientSettings final : public SettingsStore {
public:
    TransientSettings() = default;
    explicit TransientSettings(const FormSettings& initial) : stored_(initial) {}

    FormSettings load() override { return stored_; }
    std::optional<SaveFailure> save(const FormSettings& settings) override {
        stored_ = settings;
        ++saves_;
        return std::nullopt;
    }

    const FormSettings& stored() const { return stored_; }
    int saves() const { return saves_; }

private:
    FormSettings stored_{};
    int saves_ = 0;
};

class NoExpertCode final : public ExpertCodeCheck {
public:
    bool matches(std::string_view) const override { return false; }
    ExpertCodeProblem problem() const override { return {ExpertCodeProblem::NotProvisioned, {}}; }
};

} // namespace rozovuv
